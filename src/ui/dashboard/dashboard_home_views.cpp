/*
 * Builds the widgets of the dashboard's home page: the connect button, the waves, the location
 * panel and the bottom area that swaps small panels in and out. Each controller owns a model or
 * animator that makes the decisions. Posts reach that object through observe() on the GUI thread,
 * and it answers through bound observables or callbacks, while clicks go to it directly. The
 * bottom area also runs a cycle: it presents a scene, dismisses it, and asks its model for the
 * next one only when the transition has ended.
 */
#include "ui/dashboard/dashboard_home_views.h"

#include "ui/kit/segue_registry.h"

#include "catalogue/favorites_store.h"

#include "ui/dashboard/dashboard_first_controller.h"
#include "ui/kit/bind.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/eliding_button.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qox::dashboard {

namespace {

constexpr const char* kSdkInitialized = kVPNSDKInitialized;

// Engine posts reach the widget on the GUI thread, and only while it lives.
template <typename Handler>
void observe(QObject* owner, DashboardServices& services, const char* name, Handler handler) {
    // Callers capture raw pointers to their models in the handler. That holds because the model
    // belongs to the widget passed as owner, so a new caller must keep the same ownership.
    kit::GuiHop::observe(owner, services.center(), name,
                         [handler](const platform::Notification& note) { handler(note.object); });
}

// The ring around the connect button while the keyboard is on it, over the animation.
class FocusRing : public QWidget {
  public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        // The ring lies over the whole button, so mouse events have to fall through it to the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kit::Theme::named("Accent"), 3));
        painter.setBrush(Qt::NoBrush);
        // The 3-pixel stroke is centred on the outline and reaches 1.5 pixels beyond it, so an
        // inset of 2 keeps it from being cut off. In a 140-pixel button the outline is 136 across
        // and the stroke reaches 139.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

QString text(const std::optional<std::string>& value) {
    // An unset value becomes an empty text, which blanks the label.
    return QString::fromStdString(value.value_or(""));
}

}  // namespace

ConnectButtonController::ConnectButtonController(DashboardServices services,
                                                 std::shared_ptr<kit::ConnectGate> gate,
                                                 QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      view_(new CursorChangingView(this, services.context.timers)),
      focusRing_(new FocusRing(this)) {
    setObjectName(QStringLiteral("buttonConnect"));
    setFixedSize(140, 140);
    view_->setGeometry(0, 0, 140, 140);
    // The animation covers the whole widget; ignoring the mouse there leaves presses and releases
    // to this class.
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("buttonConnect"));
    focusRing_->setGeometry(rect());
    focusRing_->hide();
    // The animator keeps a reference to the view. The view is a child widget, deleted in the
    // QWidget destructor, which runs after the members are destroyed, so the reference outlives
    // its user.
    animator_ = std::make_unique<ConnectButtonAnimator>(services, std::move(gate), *view_);
    animator_->viewDidLoad();
    auto* animator = animator_.get();
    observe(this, services, kVPNStateNotification,
            [animator](const std::any& object) { animator->engineStateDidChanged(object); });
    // This post and the next one are taken as mere triggers: their payload is ignored and the
    // animator reads the current status.
    observe(this, services, kSdkInitialized,
            [animator](const std::any&) { animator->refreshAnimation(); });
    observe(this, services, "QoxVPNPreferences",
            [animator](const std::any&) { animator->refreshAnimation(); });
}

void ConnectButtonController::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press, even when the pointer has left it.
    // Testing the position lets the user drag off the button to call a click off: a release at x =
    // 150 on the 140-pixel button does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        animator_->connectButtonClicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void ConnectButtonController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A held key sends repeats, and since a click stops an active connection, acting on
            // them could start and stop it in turn. Repeats are still accepted below, so they do
            // not travel on to the parent.
            if (!event->isAutoRepeat()) animator_->connectButtonClicked();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void ConnectButtonController::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A click gives the focus too, but only the keyboard needs to see where it is.
    const auto reason = event->reason();
    focusRing_->setVisible(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::ShortcutFocusReason);
    // Raised on each focus so that the ring stays above siblings stacked over it since.
    focusRing_->raise();
}

void ConnectButtonController::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focusRing_->hide();
}

DashboardWavesViewController::DashboardWavesViewController(DashboardServices services,
                                                           QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      view_(new CursorChangingView(this, services.context.timers)) {
    setObjectName(QStringLiteral("dashboardWaves"));
    setFixedWidth(kSide);
    setMinimumHeight(kShortest);
    // With the Maximum policy the size hint is the upper limit for the height: the layout may
    // shrink the area down to kShortest but not stretch it past the hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    // Filled with the window's colour, as behind it: each wave frame then repaints this square
    // alone, not every page and panel it sits on.
    setAutoFillBackground(true);
    view_->setGeometry(0, 0, kSide, kSide);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Playing the clip again starts it from its first frame. restarts_ counts only the restarts
    // asked for by the model, as the first play below bypasses this function.
    auto restart = [this] {
        ++restarts_;
        view_->play("wave", true, {});
    };
    model_ = std::make_unique<WavesModel>(services, restart);
    view_->play("wave", true, {});
    auto* model = model_.get();
    observe(this, services, kVPNStateNotification,
            [model](const std::any& object) { model->engineStateDidChanged(object); });
    observe(this, services, kSdkInitialized,
            [model](const std::any&) { model->refreshFromStatus(); });
}

void DashboardWavesViewController::resizeEvent(QResizeEvent* event) {
    kit::BaseViewController::resizeEvent(event);
    // The waves stay square and centred in whatever room is left: an area 300 wide and 200 high
    // gives a side of 200 at x = 50, y = 0.
    const int side = std::min(width(), height());
    view_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    // The connect button on top, centred on the rings.
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Child windows have their own position on the screen and must not be moved. Only direct
        // children are visited, so the parts inside the button keep their places. A child added
        // after the last resize is not centred until the next one.
        if (child == view_ || child->isWindow()) continue;
        child->move((width() - child->width()) / 2, (height() - child->height()) / 2);
    }
}

// The header has to declare stackViewIpDuration_ before ip_ and time_, which take it as their
// parent: members are initialised in the order of their declaration, not of this list. The body
// first builds the layout, then binds the panel's observables to widget properties, and subscribes
// to posts last, when there is something for them to update.
ConnectionLocationController::ConnectionLocationController(
    DashboardServices services, GetConnectedInfo getConnectedInfo,
    ConnectionLocationPanel::ConnectedDate connectedDate, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      panel_(std::make_unique<ConnectionLocationPanel>(services, std::move(getConnectedInfo),
                                                       std::move(connectedDate))),
      flag_(new QLabel(this)),
      name_(new kit::CachedLabel(this)),
      labelRecommended_(new kit::CachedLabel(
          QString::fromStdString(services.localized("dashboard.recommended")), this)),
      stackViewIpDuration_(new QWidget(this)),
      ip_(new kit::CachedLabel(stackViewIpDuration_)),
      time_(new QLabel(stackViewIpDuration_)),
      favorite_(new QPushButton(this)) {
    setObjectName(QStringLiteral("connectionLocation"));
    flag_->setObjectName(QStringLiteral("locationImageView"));
    name_->setObjectName(QStringLiteral("locationName"));
    // The location's name and address come from outside: markup in them stays text.
    name_->setTextFormat(Qt::PlainText);
    ip_->setTextFormat(Qt::PlainText);
    labelRecommended_->setObjectName(QStringLiteral("labelRecommended"));
    ip_->setObjectName(QStringLiteral("connectedIp"));
    time_->setObjectName(QStringLiteral("connectedTime"));
    favorite_->setObjectName(QStringLiteral("buttonFavorite"));
    favorite_->setFlat(true);
    favorite_->setCursor(Qt::PointingHandCursor);
    flag_->setFixedSize(32, 32);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    name_->setFont(nameFont);
    name_->setElideMode(Qt::ElideRight);
    QFont small = labelRecommended_->font();
    small.setPixelSize(11);
    labelRecommended_->setFont(small);
    ip_->setFont(small);
    time_->setFont(small);
    // Pinned to one line of text, as the width is further down, so that a new time does not change
    // the label's size. It has to follow setFont, since it measures the current font.
    time_->setFixedHeight(time_->fontMetrics().height());
    // The address takes what the clock leaves; the longest ones end in "…" (whole in the tip).
    ip_->setElideMode(Qt::ElideRight);

    auto* stack = new QHBoxLayout(stackViewIpDuration_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(ip_);
    stack->addSpacing(6);
    stack->addWidget(time_);
    stack->addStretch();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(labelRecommended_);
    texts->addWidget(name_);
    texts->addWidget(stackViewIpDuration_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(flag_);
    // The texts take all spare width, which keeps the star at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(favorite_);

    auto& panel = *panel_;
    kit::bind<std::optional<catalogue::Server>>(
        panel.location, name_, "text", [](const std::optional<catalogue::Server>& server) {
            return QVariant(server ? QString::fromStdString(server->name) : QString());
        });
    kit::bind<std::optional<catalogue::Server>>(
        panel.location, flag_, "pixmap", [this](const std::optional<catalogue::Server>& server) {
            // Without a location or country code the label gets a null pixmap, so the previous
            // flag does not linger beside a new name.
            if (!server || server->code.empty()) return QVariant(QPixmap());
            QString code = QString::fromStdString(server->code).toLower();
            return QVariant(kit::Icons::shared()
                                .flag(code.toStdString())
                                .pixmap(QSize(32, 32), devicePixelRatioF()));
        });
    kit::bind<std::optional<std::string>>(panel.ip, ip_, "text",
                                          [](const auto& value) { return QVariant(text(value)); });
    kit::bind<std::optional<std::string>>(panel.connectedTime, time_, "text",
                                          [](const auto& value) { return QVariant(text(value)); });
    // The clock's box is as wide as its digits, whatever they read: a tick repaints the clock
    // alone and lays nothing out again until the hours gain a digit.
    const auto clockWidth = [metrics = time_->fontMetrics()](const auto& value) {
        // Each digit is measured as a zero, so "01:11:11" and "08:48:59" both get the width of
        // "00:00:00", while "100:00:00" gets more. An unset time gives width 0. The metrics were
        // copied when the lambda was made, so the font has to be set before it and later font
        // changes are not followed.
        QString digits = text(value);
        for (QChar& c : digits) {
            if (c.isDigit()) c = QLatin1Char('0');
        }
        return QVariant(metrics.horizontalAdvance(digits));
    };
    // Equal lower and upper bounds amount to a fixed width, for which QWidget has no single
    // property to bind.
    kit::bind<std::optional<std::string>>(panel.connectedTime, time_, "minimumWidth", clockWidth);
    kit::bind<std::optional<std::string>>(panel.connectedTime, time_, "maximumWidth", clockWidth);
    kit::bind<std::string>(panel.favoriteImage, favorite_, "icon", [](const std::string& name) {
        return QVariant(kit::Icons::shared().icon(name));
    });
    // Set on the GUI thread only (engine posts arrive through GuiHop, the clock's timer there).
    lookSubscription_ =
        panel.look.observe([this](ConnectionLocationPanel::Look look) { showLook(look); });
    // A location can come or go while the look stays the same. Caption and star depend on both, so
    // the last look is applied again.
    locationSubscription_ = panel.location.observe(
        [this](const std::optional<catalogue::Server>&) { showLook(look_); });
    connect(favorite_, &QPushButton::clicked, this, [this] { panel_->favoriteButtonClicked(); });
    auto* model = panel_.get();
    observe(this, services, kVPNStateNotification,
            [model](const std::any& object) { model->engineStateDidChanged(object); });
    observe(this, services, kSdkInitialized,
            [model](const std::any&) { model->engineInitalized(); });
    // A refresh of the preferences and a switch of account both make the panel go through the same
    // step as when it appears.
    observe(this, services, "PreferencesRefreshed",
            [model](const std::any&) { model->viewWillAppear(); });
    observe(this, services, kAccountSwitched,
            [model](const std::any&) { model->viewWillAppear(); });
    observe(this, services, catalogue::FavoritesStore::kFavoritesUpdated,
            [model](const std::any&) { model->favoritesUpdated(); });
    observe(this, services, core::AppPreferences::kEngineRecommendedServerUpdated,
            [model](const std::any&) { model->recommendedServerUpdated(); });
    // Gives the caption, the star and the address row a definite start before the first post.
    showLook(ConnectionLocationPanel::Look::disconnected);
}

void ConnectionLocationController::showLook(ConnectionLocationPanel::Look look) {
    // Remembered for the location observer, which has no look of its own to pass. The caption
    // needs the disconnected look and a location, the star just a location, and the address row
    // the connected look; a look that is neither leaves caption and address row hidden.
    look_ = look;
    // Before the first location list there is nothing to recommend: no caption over no name,
    // no star for no location.
    const bool located = panel_->location.get().has_value();
    labelRecommended_->setVisible(look == ConnectionLocationPanel::Look::disconnected && located);
    favorite_->setVisible(located);
    stackViewIpDuration_->setVisible(look == ConnectionLocationPanel::Look::connected);
}

void ConnectionLocationController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel_->viewWillAppear();
}

// Qt also sends hide and show events when a parent is hidden or shown, so the panel is told when
// the whole page goes out of sight, not just this widget.
void ConnectionLocationController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    panel_->viewDidDisappear();
}

// The base class is initialised first and copies gate; the tile may then take it by move.
DashboardRecentController::DashboardRecentController(DashboardServices services,
                                                     std::shared_ptr<kit::ConnectGate> gate,
                                                     DashboardRecentTile::Hooks hooks,
                                                     QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      tile_(std::make_unique<DashboardRecentTile>(services, std::move(gate), std::move(hooks))),
      flag_(new QLabel(this)),
      // A long name ends in "…" where the tile ends.
      button_(new kit::ElidingButton(this)) {
    setObjectName(QStringLiteral("dashboardRecent"));
    flag_->setObjectName(QStringLiteral("countryImgView"));
    button_->setObjectName(QStringLiteral("recentButton"));
    button_->setCursor(Qt::PointingHandCursor);
    flag_->setFixedSize(24, 24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(flag_);
    row->addWidget(button_, 1);
    kit::bind<std::optional<catalogue::Server>>(
        tile_->recent, button_, "text", [](const std::optional<catalogue::Server>& server) {
            return QVariant(server ? QString::fromStdString(server->name) : QString());
        });
    auto* tile = tile_.get();
    // The binding to recent serves as the trigger alone: the flag's name is asked of the tile, not
    // taken from the server passed in. An empty name clears the flag.
    kit::bind<std::optional<catalogue::Server>>(
        tile_->recent, flag_, "pixmap", [this, tile](const std::optional<catalogue::Server>&) {
            const auto name = tile->flagName();
            return QVariant(name.empty() ? QPixmap()
                                         : kit::Icons::shared().flag(name).pixmap(
                                               QSize(24, 24), devicePixelRatioF()));
        });
    connect(button_, &QPushButton::clicked, this, [this] { tile_->recentClicked(); });
    observe(this, services, "PreferencesRefreshed",
            [tile](const std::any&) { tile->preferencesCleared(); });
    // Filled before it first shows: the zoom that brings the tile in draws a snapshot of it.
    tile_->updateRecent();
}

void DashboardRecentController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read again at each show, since the recent location may have changed while the tile was
    // hidden.
    tile_->updateRecent();
}

DashboardCancelController::DashboardCancelController(DashboardServices services, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      model_(std::make_unique<DashboardCancelModel>(services)) {
    setObjectName(QStringLiteral("dashboardCancel"));
    auto* button =
        new QPushButton(QString::fromStdString(services.localized("dashboard.cancel")), this);
    button->setObjectName(QStringLiteral("cancelConnection"));
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, button] {
        // The model may report back after this panel has been dismissed. The guarded pointer turns
        // null once the button is deleted, so a late answer is dropped.
        QPointer<QPushButton> guarded(button);
        model_->cancelConnectionClicked([guarded](bool enabled) {
            if (guarded) guarded->setEnabled(enabled);
        });
    });
}

// The base class reads services and copies gate before the members below take them by move. From
// then on the body has to use services_ and gate_, as the parameters have been emptied. The area
// starts with no height and gets one in show().
ConnectionBottomController::ConnectionBottomController(DashboardServices services,
                                                       std::shared_ptr<kit::ConnectGate> gate,
                                                       DashboardRecentTile::Hooks recentHooks,
                                                       QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      services_(std::move(services)),
      gate_(std::move(gate)),
      recentHooks_(std::move(recentHooks)) {
    setObjectName(QStringLiteral("connectionBottom"));
    setFixedHeight(0);
    ConnectionBottomModel::Host host;
    // A scene on its way out still counts: the next one waits for its end.
    host.presentsScene = [this] { return scene_ != nullptr; };
    host.dismissScene = [this] { dismissScene(); };
    host.performSegue = [this](ConnectionBottomModel::SegueComponents component) {
        show(component);
    };
    // The host's callbacks capture this widget, which owns the model, so the model cannot outlive
    // what it calls.
    model_ = std::make_unique<ConnectionBottomModel>(services_, host);
    auto* model = model_.get();
    observe(this, services_, kVPNStateNotification,
            [model](const std::any& object) { model->engineStateDidChanged(object); });
    observe(this, services_, kSdkInitialized,
            [model](const std::any&) { model->engineInitalized(); });
    observe(this, services_, "PreferencesRefreshed",
            [model](const std::any&) { model->preferencesCleared(); });
    // Comes last because the model can already call back into show(), which needs the moved
    // members in place.
    model_->viewDidLoad();
}

QString ConnectionBottomController::currentScene() const {
    // The name was stored by show(). A scene that is being dismissed still reports its name until
    // the transition has ended.
    return scene_ ? scene_->property("segue").toString() : QString();
}

// Creates the panel for a component, makes room for it and hands it to the transition. The order
// matters: the height comes from the new panel's size hint, and the geometry can only be set once
// this area has that height. The panel is a child of this area.
void ConnectionBottomController::show(ConnectionBottomModel::SegueComponents component) {
    using C = ConnectionBottomModel::SegueComponents;
    QWidget* scene = nullptr;
    switch (component) {
        case C::segueDashboardFirst:
            scene = new DashboardFirstController(services_, gate_, this);
            break;
        case C::Recent:
            scene = new DashboardRecentController(services_, gate_, recentHooks_, this);
            break;
        case C::Cancel:
            scene = new DashboardCancelController(services_, this);
            break;
        case C::None:
            // Nothing to show: the favourites above take the room.
            setFixedHeight(0);
            return;
    }
    // Hidden explicitly, since Qt otherwise shows a child together with its parent, which would
    // bring the panel up ahead of its transition.
    scene->hide();
    const std::string identifier = ConnectionBottomModel::rawValue(component);
    scene->setProperty("segue", QString::fromStdString(identifier));
    // Set before the presentation starts, so that presentsScene already answers true if the model
    // asks during it.
    scene_ = scene;
    const int height = scene->sizeHint().height();
    setFixedHeight(height);
    // The animator centres the panel on this area's frame in its parent: starting at that x,
    // the panel ends flush with the area.
    scene->setGeometry(x(), 0, width(), height);
    // The identifier selects the transition and is the same string that currentScene() reads back
    // from the property.
    kit::SegueRegistry::shared().presentChild(identifier, this, scene);
}

void ConnectionBottomController::dismissScene() {
    // A second request during a running dismissal is ignored, so one scene is not dismissed twice.
    if (!scene_ || dismissing_) return;
    // Set before the call: should the dismissal end within it, transitionDidDismiss() clears the
    // flag. Set afterwards, it would stay true and block later dismissals.
    dismissing_ = true;
    kit::SegueRegistry::shared().dismiss(scene_);
}

// Ends a dismissal and lets the model choose the next panel. It chooses by the state at this
// moment, so if the state changed twice during the transition, only the latest one gets a panel.
// The model must come last: presentsScene has to answer false by then, and show() sets scene_ and
// a new height, which the resets here would otherwise wipe out.
void ConnectionBottomController::transitionDidDismiss() {
    scene_ = nullptr;
    dismissing_ = false;
    setFixedHeight(0);
    model_->showComponentForCurrentState();
}

void ConnectionBottomController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the panel on the bottom edge: in an area 40 high, a panel of 46 sits at y = -6 and
    // loses its top, not its bottom. During a dismissal the geometry is left to the transition.
    if (scene_ && !dismissing_)
        scene_->setGeometry(0, height() - scene_->height(), width(), scene_->height());
}

}  // namespace qox::dashboard
