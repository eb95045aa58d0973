#include "ui/dashboard/connection_components_controller.h"

#include "catalogue/connection_request.h"
#include "catalogue/favorites_store.h"
#include "ui/dashboard/auto_dial_view.h"
#include "ui/dashboard/connection_detail_controller.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/bind.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/eliding_button.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/panel_slot.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/shown_hop.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qox::dashboard {

namespace {

constexpr int kShieldSize = 96;
constexpr int kFlagSize = 32;
constexpr int kRecentFlagSize = 20;
constexpr int kDetailsHeight = 270;
constexpr const char* kSegueConnectionDetail = "segueConnectionDetail";

// Texts keep their painted look, so a repaint of an unchanged one shapes nothing.
QLabel* textLabel(const QString& name, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new kit::CachedLabel(parent);
    label->setObjectName(name);
    // Location names come from the provider: markup in them stays text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The shield takes the room the screen has left, down to none: in a short window the other rows
// (the open details above all) stay whole, and the shield shows as large as fits, never larger
// than its drawing. Too small to read, it draws nothing.
class ShieldView : public QLabel {
  public:
    explicit ShieldView(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        setMinimumSize(kShieldSize, 0);
    }
    QSize sizeHint() const override { return {kShieldSize, kShieldSize}; }
    QSize minimumSizeHint() const override { return {kShieldSize, 0}; }

    static constexpr int kSmallest = 40;

  protected:
    void paintEvent(QPaintEvent*) override {
        const int side = std::min(width(), height());
        const QPixmap image = pixmap();
        if (side < kSmallest || image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect((width() - side) / 2, 0, side, side), image);
    }
};

}  // namespace

ConnectionComponentsController::ConnectionComponentsController(
    DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
    ConnectionDetailModel::Request portForwarding,
    ConnectionDetailModel::ShowAddonDialog showAddonDialog, QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      services_(std::move(services)),
      model_(std::make_shared<ConnectScreenModel>(services_, std::move(gate))),
      portForwarding_(std::move(portForwarding)),
      showAddonDialog_(std::move(showAddonDialog)),
      popovers_(services_.context.timers) {
    setObjectName(QStringLiteral("ConnectionComponentsController"));
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QVBoxLayout(this);
    // Narrow sides: at the window's minimum width the details' two buttons a row stay whole.
    // Top and bottom leave the open details their rows in the window's minimum height.
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    upperImgView_ = new ShieldView(this);
    upperImgView_->setObjectName(QStringLiteral("upperImgView"));
    layout->addWidget(upperImgView_, 0, Qt::AlignHCenter);

    lblMainTitle_ = textLabel(QStringLiteral("lblMainTitle"), 28, true, this);
    lblMainTitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblMainTitle_);

    buildLocationCard(this);
    layout->addWidget(locationCard_);
    buildRecentlyConnected(this);
    layout->addWidget(recentlyConnectedView_);
    disconnectedView_ = buildToggles();
    connectedView_ = buildConnectedPanel();
    panels_ = new kit::PanelSlot(disconnectedView_, connectedView_, this);
    layout->addWidget(panels_);
    infoCardView_ = buildInfoCard();
    // The details card follows the rows; the room left over goes under it, so a tall window
    // leaves no empty band between the toggles and the card.
    layout->addWidget(infoCardView_);
    layout->addStretch(1);

    bindModel();
    observeNotifications();
    model_->viewDidLoad();

    // The kill switch's refusal while connecting or connected is a sheet on this screen's window.
    model_->window = this;
    QPointer<ConnectionComponentsController> self(this);
    model_->dismissPresented = [self] {
        if (self) self->popovers_.close();
    };
    model_->performPreferencesSegue = [self](int tab) {
        if (!self) return;
        kit::SegueRegistry::shared().perform("seguePreferences", self, [tab](QWidget* destination) {
            destination->setProperty("selectedTab", tab);
        });
    };
    auto countdownServices = services_;
    model_->makeAutoDial = [countdownServices] {
        auto dial = std::make_shared<AutoDialModel>(countdownServices);
        kit::AccessoryFactory factory = [dial](QWidget* parent) -> QWidget* {
            return new AutoDialView(dial, parent);
        };
        return std::pair<std::any, std::shared_ptr<AutoDialModel>>{std::any(factory), dial};
    };
    applyColors();
}

ConnectionComponentsController::~ConnectionComponentsController() {
    popovers_.close();
    // A panel still sliding away goes with this screen, which no longer waits for it.
    if (closingDetails_) closingDetails_->disconnect(this);
}

void ConnectionComponentsController::buildLocationCard(QWidget* parent) {
    locationCard_ = new kit::CustomView(parent);
    locationCard_->setObjectName(QStringLiteral("locationCard"));
    auto* row = new QHBoxLayout(locationCard_);
    row->setContentsMargins(16, 10, 12, 10);
    recommendedImgView_ = new QLabel(locationCard_);
    recommendedImgView_->setObjectName(QStringLiteral("recommendedImgView"));
    recommendedImgView_->setFixedSize(kFlagSize, kFlagSize);
    auto* recommended = static_cast<kit::CachedLabel*>(
        textLabel(QStringLiteral("recommendedName"), 16, true, locationCard_));
    recommended->setElideMode(Qt::ElideRight);
    recommendedName_ = recommended;
    btnFav_ = new QToolButton(locationCard_);
    btnFav_->setObjectName(QStringLiteral("btnFav"));
    btnFav_->setAutoRaise(true);
    btnFav_->setIconSize(QSize(20, 20));
    connectButton_ = new QPushButton(locationCard_);
    connectButton_->setObjectName(QStringLiteral("btnRecommendedLocation"));
    row->addWidget(recommendedImgView_);
    row->addWidget(recommendedName_, 1);
    row->addWidget(btnFav_);
    row->addWidget(connectButton_);
    connect(btnFav_, &QToolButton::clicked, this, [this] { model_->favoriteClicked(); });
    connect(connectButton_, &QPushButton::clicked, this,
            [this] { model_->connectOrDisconnect(1); });
}

void ConnectionComponentsController::buildRecentlyConnected(QWidget* parent) {
    recentlyConnectedView_ = new kit::CustomView(parent);
    recentlyConnectedView_->setObjectName(QStringLiteral("recentlyConnectedView"));
    auto* row = new QHBoxLayout(recentlyConnectedView_);
    row->setContentsMargins(16, 2, 12, 2);
    row->setSpacing(8);
    recentlyConnectedName_ = new kit::CachedLabel(
        QString::fromStdString(services_.localized("dashboard.recently.connected")),
        recentlyConnectedView_);
    recentlyConnectedName_->setObjectName(QStringLiteral("recentlyConnectedName"));
    recentlyConnectedName_->setProperty("role", QStringLiteral("caption"));
    recentlyConnectedImgView_ = new QLabel(recentlyConnectedView_);
    recentlyConnectedImgView_->setObjectName(QStringLiteral("recentlyConnectedImgView"));
    recentlyConnectedImgView_->setFixedSize(kRecentFlagSize, kRecentFlagSize);
    // The location itself is the button, as a recent row is in the lists; a long name ends in
    // "…" where the row ends.
    recentlyConnectedBtn_ = new kit::ElidingButton(recentlyConnectedView_);
    recentlyConnectedBtn_->setObjectName(QStringLiteral("btn_recently_connected"));
    recentlyConnectedBtn_->setAccessibleName(QStringLiteral("btn_recently_connected"));
    recentlyConnectedBtn_->setFlat(true);
    recentlyConnectedBtn_->setCursor(Qt::PointingHandCursor);
    recentlyConnectedBtn_->setStyleSheet(QStringLiteral("text-align: left;"));
    row->addWidget(recentlyConnectedName_);
    row->addWidget(recentlyConnectedImgView_);
    row->addWidget(recentlyConnectedBtn_, 1);
    connect(recentlyConnectedBtn_, &QPushButton::clicked, this,
            [this] { model_->connectOrDisconnect(0); });
}

QFrame* ConnectionComponentsController::buildToggles() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("disconnectedView"));
    auto* grid = new QGridLayout(panel);
    // Tight enough that both titles stay whole beside the main window's side panel.
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setColumnMinimumWidth(3, 6);
    // The titles take the room there is, so they wrap only when it runs out.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(4, 1);
    static constexpr std::array<const char*, 4> kTitles = {
        "dashboard.kill.switch", "dashboard.connect.on.launch", "dashboard.streaming",
        "dashboard.bypass"};
    static constexpr std::array<const char*, 4> kNames = {"btnKill", "btnConnect", "btnStream",
                                                          "btnByPass"};
    static constexpr std::array<const char*, 4> kInfoNames = {"killInfo", "connectInfo",
                                                              "streamInfo", "bypassInfo"};
    for (int tag = 0; tag < 4; ++tag) {
        const auto index = static_cast<std::size_t>(tag);
        auto* title = new kit::CachedLabel(
            QString::fromStdString(services_.localized(kTitles[index])), panel);
        // A title longer than its column (Polish, a narrow window) goes on to a second line
        // rather than being cut.
        title->setWordWrap(true);
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* info = new QToolButton(panel);
        info->setObjectName(QString::fromLatin1(kInfoNames[index]));
        info->setText(QStringLiteral("i"));
        info->setAutoRaise(true);
        info->setFixedWidth(18);
        auto* toggle = new kit::ToggleSwitch(panel);
        toggle->setObjectName(QString::fromLatin1(kNames[index]));
        toggle->setAccessibleName(title->text());
        const int row = tag / 2;
        const int column = (tag % 2) * 4;
        grid->addWidget(title, row, column);
        grid->addWidget(info, row, column + 1);
        grid->addWidget(toggle, row, column + 2);
        toggles_[index] = toggle;
        infoButtons_[index] = info;
        connect(toggle, &QAbstractButton::clicked, this,
                [this, tag](bool on) { model_->toggleSwitch(tag, on); });
        connect(info, &QToolButton::clicked, this, [this, tag, info] {
            popovers_.show(QString::fromStdString(model_->infoTooltipText(tag)), info);
        });
    }
    return panel;
}

QFrame* ConnectionComponentsController::buildConnectedPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("connectedView"));
    // The place on its own line, the counters under it: a long city name keeps its room.
    auto* lines = new QVBoxLayout(panel);
    lines->setContentsMargins(16, 4, 16, 4);
    lines->setSpacing(10);
    connectedImgView_ = new QLabel(panel);
    connectedImgView_->setObjectName(QStringLiteral("connectedImgView"));
    connectedImgView_->setFixedSize(kFlagSize, kFlagSize);
    auto* name = static_cast<kit::CachedLabel*>(
        textLabel(QStringLiteral("connectedName"), 14, false, panel));
    name->setElideMode(Qt::ElideRight);
    connectedName_ = name;
    auto* place = new QHBoxLayout();
    place->setSpacing(8);
    place->addWidget(connectedImgView_);
    place->addWidget(connectedName_, 1);
    lines->addLayout(place);
    auto* row = new QHBoxLayout();
    row->setSpacing(28);
    auto traffic = [this, panel, row](const char* key, const QString& name) {
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* caption =
            new kit::CachedLabel(QString::fromStdString(services_.localized(key)), panel);
        caption->setProperty("role", QStringLiteral("caption"));
        auto* value = textLabel(name, 18, true, panel);
        // A fixed box as wide as the longest figure: a new number repaints the label without
        // laying out the screen again.
        value->setFixedSize(value->fontMetrics().horizontalAdvance(QStringLiteral("1023.99 MB")),
                            value->fontMetrics().height() + 4);
        column->addWidget(caption);
        column->addWidget(value);
        row->addLayout(column);
        return value;
    };
    lbldataIn_ = traffic("dashboard.received", QStringLiteral("lbldataIn"));
    lbldataOut_ = traffic("dashboard.sent", QStringLiteral("lbldataOut"));
    row->addStretch();
    lines->addLayout(row);
    lines->addStretch();
    lbldataIn_->setText(QStringLiteral("0 KB"));
    lbldataOut_->setText(QStringLiteral("0 KB"));
    return panel;
}

kit::CustomView* ConnectionComponentsController::buildInfoCard() {
    auto* card = new kit::CustomView(this);
    card->setObjectName(QStringLiteral("infoCardView"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 6, 8, 6);
    auto* header = new QHBoxLayout();
    auto* title = new kit::CachedLabel(
        QString::fromStdString(services_.localized("dashboard.connection.details")), card);
    title->setObjectName(QStringLiteral("lblConnectionDetails"));
    // The card's title is part of its handle: a click on it works the arrow.
    title->setCursor(Qt::PointingHandCursor);
    title->installEventFilter(this);
    lblConnectionDetails_ = title;
    infoCardArrowBtn_ = new QToolButton(card);
    infoCardArrowBtn_->setObjectName(QStringLiteral("btn_show_connection_details"));
    infoCardArrowBtn_->setAccessibleName(QStringLiteral("btn_show_connection_details"));
    infoCardArrowBtn_->setAutoRaise(true);
    infoCardArrowBtn_->setIcon(kit::Icons::shared().icon("pull_details_arrow"));
    header->addWidget(title, 1);
    header->addWidget(infoCardArrowBtn_);
    column->addLayout(header);
    detailsArea_ = new QWidget(card);
    detailsArea_->setObjectName(QStringLiteral("detailsArea"));
    detailsArea_->setFixedHeight(0);
    auto* area = new QVBoxLayout(detailsArea_);
    area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(detailsArea_);
    connect(infoCardArrowBtn_, &QToolButton::clicked, this, [this] { model_->toggleInfoCard(); });
    return card;
}

bool ConnectionComponentsController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblConnectionDetails_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        lblConnectionDetails_->rect().contains(
            static_cast<QMouseEvent*>(event)->position().toPoint())) {
        // The arrow is hidden in the states whose card opens nothing.
        if (!infoCardArrowBtn_->isHidden()) infoCardArrowBtn_->click();
        return true;
    }
    return kit::BaseViewController::eventFilter(watched, event);
}

void ConnectionComponentsController::expandDetails(bool expanded) {
    infoCardArrowBtn_->setIcon(
        kit::Icons::shared().icon(expanded ? "pull_details_arrow_down" : "pull_details_arrow"));
    if (!expanded) {
        QPointer<QWidget> closing(details_);
        details_ = nullptr;
        if (!closing) {
            if (!closingDetails_) panels_->show();
            return;
        }
        // The panel slides down out of its area; the panels come back once it has gone.
        closingDetails_ = closing;
        connect(closing, &QObject::destroyed, this, [this](QObject* gone) {
            if (details_ || (closingDetails_ && closingDetails_.data() != gone)) return;
            detailsArea_->setFixedHeight(0);
            panels_->show();
        });
        kit::SegueRegistry::shared().dismiss(closing);
        return;
    }
    if (details_) return;
    // The details cover the toggles or the traffic panel (their own rows repeat the traffic):
    // the window is too short for both, and squeezed together their rows overlap.
    panels_->hide();
    auto detailModel =
        std::make_shared<ConnectionDetailModel>(services_, portForwarding_, showAddonDialog_);
    details_ = new ConnectionDetailController(detailModel, services_, detailsArea_);
    trafficPanel_ = details_;
    details_->setMaximumHeight(kDetailsHeight);
    details_->setBackground(kit::Theme::named("BottomColor"));
    details_->hide();
    const int height = std::min(details_->sizeHint().height(), kDetailsHeight);
    detailsArea_->setFixedHeight(height);
    // The animator centres the panel on the area's frame in its parent: starting at that x,
    // the panel ends flush with the area.
    details_->setGeometry(detailsArea_->x(), 0, detailsArea_->width(), height);
    kit::SegueRegistry::shared().presentChild(kSegueConnectionDetail, detailsArea_, details_);
    // Kept to the area's width from the end of its slide on.
    detailsArea_->layout()->addWidget(details_);
}

void ConnectionComponentsController::setImage(QLabel* label, const std::string& name, int size) {
    label->setPixmap(kit::Icons::shared().pixmap(name, QSize(size, size), devicePixelRatioF()));
}

void ConnectionComponentsController::setFlag(QLabel* label, const std::string& code, int size) {
    if (code.empty()) {
        label->clear();
        return;
    }
    label->setPixmap(
        kit::Icons::shared().flag(code).pixmap(QSize(size, size), devicePixelRatioF()));
}

void ConnectionComponentsController::setToggle(kit::ToggleSwitch* toggle, bool on) {
    toggle->setChecked(on);
}

void ConnectionComponentsController::bindModel() {
    auto& m = *model_;
    kit::bind(m.title, lblMainTitle_, "text");
    kit::bind(m.connectButtonTitle, connectButton_, "text");
    kit::bind(m.locationName, recommendedName_, "text");
    kit::bind(m.locationOffered, connectButton_, "enabled");
    kit::bind(m.connectedName, connectedName_, "text");
    kit::bind(m.dataIn, lbldataIn_, "text",
              std::function<QVariant(const std::string&)>([](const std::string& text) {
                  return QVariant(QString::fromStdString(text.empty() ? "0 KB" : text));
              }));
    kit::bind(m.dataOut, lbldataOut_, "text",
              std::function<QVariant(const std::string&)>([](const std::string& text) {
                  return QVariant(QString::fromStdString(text.empty() ? "0 KB" : text));
              }));
    kit::bind(m.recentlyConnectedLocation, recentlyConnectedBtn_, "text");
    kit::bind(m.connectButtonTitle, recentlyConnectedBtn_, "toolTip");
    kit::bind(m.recentlyConnectedEnabled, recentlyConnectedBtn_, "enabled");

    // Images and panels: observed here, so each change redraws on this thread.
    auto keep = [this](auto subscription) {
        auto shared = std::make_shared<decltype(subscription)>(std::move(subscription));
        connect(this, &QObject::destroyed, [shared] { shared->reset(); });
    };
    QPointer<ConnectionComponentsController> self(this);
    auto onGui = [self](std::function<void(ConnectionComponentsController&)> apply) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, apply] {
                if (self) apply(*self);
            },
            Qt::AutoConnection);
    };
    keep(m.shieldImage.observe([onGui](const std::string& name) {
        onGui([name](auto& c) { c.setImage(c.upperImgView_, name, kShieldSize); });
    }));
    keep(m.titleColor.observe(
        [onGui](const std::string&) { onGui([](auto& c) { c.applyColors(); }); }));
    keep(m.flagCode.observe([onGui](const std::string& code) {
        onGui([code](auto& c) { c.setFlag(c.recommendedImgView_, code, kFlagSize); });
    }));
    keep(m.connectedFlag.observe([onGui](const std::string& code) {
        onGui([code](auto& c) { c.setFlag(c.connectedImgView_, code, kFlagSize); });
    }));
    // With nothing to offer (the list still loading, or empty) the card is only its text.
    keep(m.locationOffered.observe([onGui](bool offered) {
        onGui([offered](auto& c) {
            c.btnFav_->setVisible(offered);
            c.connectButton_->setVisible(offered);
        });
    }));
    // Set directly: a binding skips "visible" while the screen itself is not shown yet.
    keep(m.recentlyConnectedVisible.observe([onGui](bool shown) {
        onGui([shown](auto& c) { c.recentlyConnectedView_->setVisible(shown); });
    }));
    keep(m.recentlyConnectedFlag.observe([onGui](const std::string& code) {
        onGui([code](auto& c) { c.setFlag(c.recentlyConnectedImgView_, code, kRecentFlagSize); });
    }));
    keep(m.favoriteImage.observe([onGui](const std::string& name) {
        onGui([name](auto& c) { c.btnFav_->setIcon(kit::Icons::shared().icon(name)); });
    }));
    keep(m.panel.observe([onGui](ConnectScreenModel::Panel panel) {
        onGui([panel](auto& c) {
            const bool connected = panel == ConnectScreenModel::Panel::connected;
            c.panels_->slideTo(connected ? c.connectedView_ : c.disconnectedView_);
        });
    }));
    keep(m.infoCardArrowWidth.observe([onGui](int width) {
        onGui([width](auto& c) { c.infoCardArrowBtn_->setVisible(width > 0); });
    }));
    keep(m.infoCardExpanded.observe(
        [onGui](bool expanded) { onGui([expanded](auto& c) { c.expandDetails(expanded); }); }));
    std::array<platform::Observable<bool>*, 4> toggles = {&m.killSwitch, &m.reconnectOnLaunch,
                                                          &m.allowStreaming, &m.allowByPass};
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        setToggle(toggles_[i], toggles[i]->get());
        keep(toggles[i]->observe(
            [onGui, i](bool on) { onGui([i, on](auto& c) { c.setToggle(c.toggles_[i], on); }); }));
    }
    setImage(upperImgView_, m.shieldImage.get(), kShieldSize);
    setFlag(recommendedImgView_, m.flagCode.get(), kFlagSize);
    btnFav_->setIcon(kit::Icons::shared().icon(m.favoriteImage.get()));
    btnFav_->setVisible(m.locationOffered.get());
    recentlyConnectedView_->setVisible(m.recentlyConnectedVisible.get());
    setFlag(recentlyConnectedImgView_, m.recentlyConnectedFlag.get(), kRecentFlagSize);
    connectButton_->setVisible(m.locationOffered.get());
    panels_->place(m.panel.get() == ConnectScreenModel::Panel::connected ? connectedView_
                                                                         : disconnectedView_);
}

void ConnectionComponentsController::observeNotifications() {
    auto& center = services_.center();
    std::weak_ptr<ConnectScreenModel> weak = model_;
    auto forward =
        [this, &center, weak](
            const char* name,
            std::function<void(ConnectScreenModel&, const platform::Notification&)> handler) {
            kit::GuiHop::observe(this, center, name,
                                 [weak, handler](const platform::Notification& note) {
                                     if (auto model = weak.lock()) handler(*model, note);
                                 });
        };
    forward(kVPNStateNotification,
            [](auto& m, const auto& note) { m.engineStateDidChanged(note.object, note.userInfo); });
    forward(kFirewallStillOn, [](auto& m, const auto&) { m.firewallStillOn(); });
    // Traffic only feeds labels: it reaches the main thread while they are seen, in one hop for
    // this screen and its details panel (also while the panel fades out).
    kit::ShownHop::observe(
        this, center, kVPNTransmittedPackets,
        [this, weak](const platform::Notification& note) {
            if (auto model = weak.lock()) model->engineDataTransmitted(note.object);
            if (trafficPanel_) trafficPanel_->showTraffic(note.object);
        },
        services_.watchTraffic);
    forward(catalogue::ConnectionRequest::kConnectionRequestedNotification,
            [](auto& m, const auto& note) { m.connectionRequested(note.object); });
    forward(kReachabilityChanged,
            [](auto& m, const auto& note) { m.networkReachablityChanged(note.object); });
    forward(kLoggedInChanged, [](auto& m, const auto& note) { m.loginChanged(note.object); });
    forward(kAccountSwitched, [](auto& m, const auto&) { m.accountSwitched(); });
    forward(kPreferencesRefreshed, [](auto& m, const auto&) { m.preferencesCleared(); });
    forward(core::AppPreferences::kEngineRecommendedServerUpdated,
            [](auto& m, const auto&) { m.recommendedServerUpdated(); });
    forward(catalogue::FavoritesStore::kFavoritesUpdated,
            [](auto& m, const auto& note) { m.favoritesUpdated(note.object); });
}

void ConnectionComponentsController::applyColors() {
    const QColor title = kit::Theme::named(
        model_->titleColor.get().empty() ? "dashboardDisconnectedTitle" : model_->titleColor.get());
    QPalette titleColors = lblMainTitle_->palette();
    titleColors.setColor(QPalette::WindowText, title);
    lblMainTitle_->setPalette(titleColors);
    const QColor border = kit::Theme::named("BorderColor2");
    const QColor card = kit::Theme::named("BottomColor");
    for (kit::CustomView* view : {locationCard_, recentlyConnectedView_, infoCardView_}) {
        view->setBackgroundColor(card);
        view->setBorderColor(border);
        view->setBorderWidth(1);
        view->setCornerRadius(12);
    }
    if (details_) details_->setBackground(card);
}

void ConnectionComponentsController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->viewWillAppear();
}

void ConnectionComponentsController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

bool ConnectionComponentsController::event(QEvent* event) {
    // Back from the preferences window, whose switches may have changed the toggles' settings;
    // the main window hands its activation down to the widgets in it.
    if (event->type() == QEvent::WindowActivate) model_->showStoredToggles();
    return QWidget::event(event);
}

}  // namespace qox::dashboard
