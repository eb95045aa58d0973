#include "ui/dashboard/main_window.h"

#include "core/user.h"
#include "core/web_link.h"
#include "platform/log.h"
#include "ui/dashboard/status_menu.h"
#include "ui/dashboard/tab_entries.h"
#include "ui/kit/app_identity.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/in_window_popup.h"
#include "ui/kit/nested_effects.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/stack_swap.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <utility>

namespace qox::dashboard {

namespace {

// The pages in tab order, as the scene registry names them.
constexpr std::array<const char*, DashboardViewController::kPageCount> kPageScenes{
    "ConnectionStateViewController",
    "CountriesViewController",
    "NotificationsController",
    "SupportViewController",
    "ProfileViewController",
    "ReferFriendViewController",
    "SetupDevicesController",
    "PreferencesViewController",
    "TabsViewController",
    "MainViewController",
};

constexpr int kTabBarWidth = 56;

// A side-bar entry. Its focus frame is for keyboard users: the focus the window hands to its
// first entry on opening, or a click, draws none.
class SideTabButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        if (!window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            option.state &= ~QStyle::State_HasFocus;
        }
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

}  // namespace

TabsViewController::TabsViewController(DashboardServices services, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      services_(std::move(services)),
      model_(services_),
      group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("tabs"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(6);
    auto makeButton = [this](const char* title) {
        auto* button = new SideTabButton(this);
        button->setText(QString::fromStdString(services_.localized(title)));
        button->setToolTip(button->text());
        button->setIconSize(QSize(22, 22));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(36);
        return button;
    };
    for (const auto& entry : kTabEntries) {
        const int tag = static_cast<int>(entry.tab);
        // The add-on and the menu entry close the column, below the pages.
        if (entry.tab == Tab::Tabs) {
            addon_ = makeButton("tabs.addon");
            addon_->setObjectName(QStringLiteral("tabAddon"));
            addon_->setIcon(kit::Icons::shared().icon("ic_addontab"));
            column->addWidget(addon_);
        }
        auto* button = makeButton(entry.title);
        button->setObjectName(QStringLiteral("tab%1").arg(tag));
        group_->addButton(button, tag);
        column->addWidget(button);
    }
    column->addStretch();
    // Hidden explicitly: a visibility binding would skip a change while the bar is not shown.
    addon_->setHidden(model_.hideQoxVPNAddon.get());
    addonHidden_ =
        model_.hideQoxVPNAddon.observe([this](const bool& hide) { addon_->setHidden(hide); });
    connect(addon_, &QToolButton::clicked, this, [this] { addonClicked(); });
    setTitlesVisible(false);
    connect(group_, &QButtonGroup::idClicked, this, [this](int tag) {
        selectTab(tag);
        if (tag == static_cast<int>(Tab::Prefences)) openSettingsWhereNeeded();
    });
    hop(kAppShowController, [this](const platform::Notification& note) {
        const auto tab = tabFromObject(note.object);
        if (!tab || *tab == Tab::About) return;
        selectTab(static_cast<int>(*tab));
    });
    hop(core::User::kPasswordManagerUpdate,
        [this](const platform::Notification&) { model_.passwordManagerChanged(); });
    hop(kOnCountryListFromDashboard,
        [this](const platform::Notification&) { selectTab(static_cast<int>(Tab::Locations)); });
    // A page opened without its entry (the about page, from the tray or the menu page) must not
    // leave the last entry drawn as if its page still showed.
    hop(kOpenViewController, [this](const platform::Notification& note) {
        if (const auto tab = tabFromObject(note.object)) updateSelection(static_cast<int>(*tab));
    });
    updateSelection(0);
}

void TabsViewController::showEvent(QShowEvent* event) {
    kit::BaseViewController::showEvent(event);
    model_.passwordManagerChanged();
}

void TabsViewController::addonClicked() {
    auto text = [this](const char* key) {
        return QString::fromStdString(services_.localized(key));
    };
    kit::InWindowPopup::show(window(),
                             {text("tabs.addon.popup.title"), text("tabs.addon.popup.message"),
                              text("tabs.addon.popup.cancel"), text("tabs.addon.popup.confirm")},
                             {}, [this] { model_.openAddon(); });
}

void TabsViewController::selectTab(int tag) {
    const auto tab = tabFromRawValue(tag);
    services_.center().post(kOpenViewController, tab ? std::any(*tab) : std::any());
    updateSelection(tag);
}

void TabsViewController::openSettingsWhereNeeded() {
    const auto& preferences = services_.context.appPreferences;
    if (preferences && AppMainModel::preferencesSeguePage(*preferences))
        services_.center().post(kit::AppMainViewController::kOpenProtocolsViewController);
}

void TabsViewController::updateSelection(int tag) {
    selectedTag_ = -1;
    for (const auto& entry : kTabEntries) {
        auto* button = group_->button(static_cast<int>(entry.tab));
        const bool drawn = static_cast<int>(entry.tab) == tag && entry.drawsSelection;
        if (drawn) selectedTag_ = tag;
        const char* icon = drawn ? entry.selectedIcon : entry.icon;
        button->setIcon(kit::Icons::shared().icon(icon));
        QPalette colors = button->palette();
        colors.setColor(QPalette::ButtonText,
                        kit::Theme::named(drawn ? "HeadingTextSelected" : "HeadingText"));
        button->setPalette(colors);
    }
}

void TabsViewController::setTitlesVisible(bool visible) {
    for (auto* button : group_->buttons()) {
        static_cast<QToolButton*>(button)->setToolButtonStyle(visible ? Qt::ToolButtonTextBesideIcon
                                                                      : Qt::ToolButtonIconOnly);
    }
}

DashboardViewController::DashboardViewController(DashboardServices services, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      services_(std::move(services)),
      pages_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("dashboardContainer"));
    pages_->setContentsMargins(0, 0, 0, 0);
    for (std::size_t index = 0; index < kPageScenes.size(); ++index) {
        // The rest wait for their first opening: most users see few of them in a session.
        const bool now = index == static_cast<std::size_t>(Tab::Dashboard);
        pages_->addWidget(now ? makePage(static_cast<int>(index)) : new QWidget(this));
        built_[index] = now;
    }
    // Once, at load: observing at each appearance would repeat every switch.
    hop(kOpenViewController, [this](const platform::Notification& note) {
        if (const auto tab = tabFromObject(note.object)) open(*tab);
    });
}

QWidget* DashboardViewController::makePage(int index) {
    const char* scene = kPageScenes[static_cast<std::size_t>(index)];
    auto& registry = kit::SceneRegistry::shared();
    QWidget* page = registry.contains(AppMainViewController::kStoryboard, scene)
                        ? registry.instantiate(AppMainViewController::kStoryboard, scene, this)
                        : nullptr;
    if (!page) {
        // Every page is registered when the app is wired: a missing one is a wiring fault.
        platform::Log::error("DashboardViewController",
                             std::string("no page registered for scene ") + scene);
        page = new QWidget(this);
    }
    page->setProperty("scene", QString::fromLatin1(scene));
    return page;
}

const char* DashboardViewController::pageScene(std::size_t index) {
    return index < kPageScenes.size() ? kPageScenes[index] : nullptr;
}

QWidget* DashboardViewController::page(int index) {
    if (index < 0 || index >= count()) return nullptr;
    const auto slot = static_cast<std::size_t>(index);
    if (!built_[slot]) {
        built_[slot] = true;
        delete kit::swapStackWidget(*pages_, index, makePage(index));
    }
    return pages_->widget(index);
}

void DashboardViewController::open(Tab tab) {
    const int index = static_cast<int>(tab);
    // Built here, before anything after the opening request reaches the page (a post on this
    // thread is delivered at once: the settings page's protocols request follows its opening).
    if (!page(index)) return;
    // A repeated request for the page already fading in would restart the fade each time.
    if (fade_ && fadeTarget_ == index) return;
    // A stopped fade is only deleted later: it must not count as running meanwhile.
    if (fade_) std::exchange(fade_, nullptr)->stop();
    QWidget* current = currentWidget();
    if (!current || index == currentIndex()) {
        pages_->setCurrentIndex(index);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(current);
    kit::startWholeFade(*current, effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QPointer<QWidget> from(current);
    connect(fade, &QPropertyAnimation::finished, this, [this, index, from] {
        if (from) kit::endWholeFade(*from);
        pages_->setCurrentIndex(index);
    });
    // A fade replaced by another still leaves its page whole; it is deleted later, by when the
    // fade that replaced it may have put its own effect on the same page.
    QPointer<QGraphicsEffect> own(effect);
    connect(fade, &QObject::destroyed, this, [from, own] {
        if (from && own && from->graphicsEffect() == own) kit::endWholeFade(*from);
    });
    fade_ = fade;
    fadeTarget_ = index;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

MainViewController::MainViewController(DashboardServices services, std::string versionString,
                                       QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("mainView"));
    QString version = QString::fromStdString(services_.localized("main.version"));
    version.replace(QStringLiteral("%@"),
                    QString::fromStdString(kit::isolated(kit::bounded(versionString))));
    // A version too long for the page ends in "…" rather than widening the window.
    auto* label = new kit::CachedLabel(version, this);
    label->setTextFormat(Qt::PlainText);
    label->setElideMode(Qt::ElideRight);
    label->setObjectName(QStringLiteral("versionString"));
    auto* feedback =
        new QPushButton(QString::fromStdString(services_.localized("main.feedback")), this);
    feedback->setObjectName(QStringLiteral("submitFeedback"));
    connect(feedback, &QPushButton::clicked, this, [this] { submitFeedback(); });
    // The about page: who we are above the version, as an about panel shows it.
    const auto [logo, name] = kit::makeAppIdentity(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(feedback, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void MainViewController::submitFeedback() {
    const auto& context = services_.context;
    if (context.eventTracker)
        context.eventTracker->track(core::EventTracker::Event::appSubmitFeedback);
    if (!context.webLinks || !context.workspace) return;
    std::string url = context.webLinks->urlString(core::WebLink::Feedback);
    if (context.queryItems) {
        if (auto decorated = context.queryItems->appendingAppQueryItems(url))
            url = decorated.value();
    }
    context.workspace->openUrl(url);
}

AppMainViewController::AppMainViewController(DashboardServices services,
                                             std::shared_ptr<kit::ConnectGate> gate,
                                             AppMainModel::Hooks hooks, QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      services_(std::move(services)),
      gate_(std::move(gate)),
      menuButton_(new SideTabButton(this)),
      tabs_(new TabsViewController(services_, this)),
      dashboard_(new DashboardViewController(services_, this)),
      menu_(new QWidget(this)) {
    setObjectName(QStringLiteral("appMain"));
    // Drawn as the entries below it: a focus frame for keyboard focus only.
    auto* toggle = menuButton_;
    toggle->setObjectName(QStringLiteral("menuButton"));
    toggle->setText(QStringLiteral("☰"));
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    connect(toggle, &QToolButton::clicked, this, [this] { menuClick(); });
    auto* side = new QVBoxLayout(menu_);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(toggle, 0, Qt::AlignLeft);
    side->addWidget(tabs_, 1);
    menu_->setFixedWidth(kTabBarWidth);
    // The open side menu lies over the page instead of pushing it: the page keeps its width,
    // and the window its size. Its column keeps the closed menu's room in the layout.
    menu_->setObjectName(QStringLiteral("sideMenu"));
    menu_->setAutoFillBackground(true);
    auto* column = new QWidget(this);
    column->setFixedWidth(kTabBarWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column);
    row->addWidget(dashboard_, 1);
    menu_->raise();

    hooks.selectTab = [this](Tab tab) { tabs_->selectTab(static_cast<int>(tab)); };
    hooks.makeStatusMenuIfNeeded = [this] { makeStatusMenuIfNeeded(); };
    hooks.dropStatusMenu = [this] { statusMenu_.reset(); };
    model_ = std::make_unique<AppMainModel>(services_, std::move(hooks));
    auto* model = model_.get();
    kit::GuiHop::observe(
        this, services_.center(), kLoggedInChanged,
        [model](const platform::Notification& note) { model->loginChanged(note.object); });
    kit::GuiHop::observe(
        this, services_.center(), kVPNStateNotification,
        [model](const platform::Notification& note) { model->engineStateDidChanged(note.object); });
}

AppMainViewController::~AppMainViewController() = default;

void AppMainViewController::builtAfterSignIn() {
    model_->catchUpWithSignIn();
}

void AppMainViewController::makeStatusMenuIfNeeded() {
    if (!statusMenu_) statusMenu_ = std::make_unique<StatusMenu>(services_, gate_);
}

int AppMainViewController::menuWidth() const {
    return menu_->width() - kTabBarWidth;
}

void AppMainViewController::menuClick() {
    // The side menu adds its titles' width to the icon column.
    slideMenu(AppMainModel::menuWidthTarget(menuWidth()));
}

void AppMainViewController::slideMenu(double target) {
    // A slide the other way takes over from where the running one got to.
    if (menuSlide_) menuSlide_->stop();
    const bool open = target != 0;
    if (open && !menuOpen_) {
        focusBeforeMenu_ = window()->focusWidget();
        menuButton_->setFocus(Qt::OtherFocusReason);
    } else if (!open && menuOpen_) {
        if (menu_->isAncestorOf(window()->focusWidget()) && focusBeforeMenu_ &&
            focusBeforeMenu_->isVisible() && focusBeforeMenu_->isEnabled()) {
            focusBeforeMenu_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeMenu_ = nullptr;
    }
    menuOpen_ = open;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(300);
    animation->setEasingCurve(target == 0 ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    animation->setStartValue(menu_->width());
    animation->setEndValue(kTabBarWidth + static_cast<int>(target));
    tabs_->setTitlesVisible(target != 0);
    connect(animation, &QVariantAnimation::valueChanged, menu_,
            [this](const QVariant& width) { menu_->setFixedWidth(width.toInt()); });
    menuSlide_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppMainViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && menuOpen_) {
        slideMenu(0);
        event->accept();
        return;
    }
    kit::BaseViewController::keyPressEvent(event);
}

void AppMainViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    menu_->setGeometry(0, 0, menu_->width(), height());
    menu_->raise();
}

void AppMainViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auto* first = kit::WindowRegistry::shared().firstWindow()) first->resize(760, 500);
    model_->viewDidAppear();
}

MainWindowController::MainWindowController(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("QoxVPN"));
    resize(760, 500);
    kit::WindowRegistry::shared().add(this);
    // The window hides on close; the tray's open item brings it back.
    QApplication::setQuitOnLastWindowClosed(false);
}

MainWindowController::~MainWindowController() {
    kit::WindowRegistry::shared().remove(this);
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

}  // namespace qox::dashboard
