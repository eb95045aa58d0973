/*
 * Provides the tabbed preferences window and the means to find or close it. The tab widget makes
 * its pages from the scene registry, keeps the protocols icon in step with the stored extension
 * statuses and remembers the window's size for each tab as it is left. The window around it
 * selects the first tab and takes its size while being built, but finds its place on the screen
 * only when first shown.
 */
#include "ui/settings/preferences_window_controller.h"

#include "core/app_preferences.h"
#include "platform/log.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/protocols_view_controller.h"
#include "ui/settings/settings_scenes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>

namespace qox::settings {

namespace {

struct TabPage {
    const char* title;
    const char* storyboard;
    const char* scene;
};

// The order must follow PreferencesTab, whose values are used as tab indexes for the first
// selection and for the protocols icon.
constexpr std::array<TabPage, 4> kTabs{{
    {"settings.tab.general", SettingsScenes::kGeneral, SettingsScenes::kGeneralScene},
    {"settings.tab.protocols", SettingsScenes::kProtocols, SettingsScenes::kProtocolsScene},
    {"settings.tab.advanced", SettingsScenes::kAdvanced, SettingsScenes::kAdvancedScene},
    {"settings.tab.about", SettingsScenes::kAbout, SettingsScenes::kAboutScene},
}};

// The window is never smaller than this, whatever the pages ask for.
constexpr QSize kDefaultPageSize{640, 480};

// A value that does not fit an int becomes no status instead of being cut down: 4294967297 would
// otherwise turn into 1, which counts as ready.
std::optional<int> stored(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

PreferencesViewController::PreferencesViewController(
    std::shared_ptr<core::AppPreferences> appPreferences, SettingsTexts texts, QWidget* parent)
    : QTabWidget(parent), appPreferences_(std::move(appPreferences)) {
    setObjectName(QStringLiteral("preferencesTabs"));
    setDocumentMode(true);
    auto& scenes = kit::SceneRegistry::shared();
    for (const auto& tab : kTabs) {
        QWidget* page = scenes.instantiate(tab.storyboard, tab.scene, this);
        // Until its folder registers it the tab is empty; the registry has logged which.
        if (!page) page = new QWidget(this);
        // As a tab the page has no panel to slide away, so its back button has no use here.
        if (auto* protocols = dynamic_cast<ProtocolsViewController*>(page))
            protocols->hideBackButton();
        page->setProperty("scene", QString::fromLatin1(tab.scene));
        addTab(page, texts(tab.title));
    }
    // Adding the first tab already changes the current index. The signal is connected only
    // afterwards, so tabSelected() does not run on a half-built window, and the starting index is
    // noted by hand.
    shown_ = currentIndex();
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { tabSelected(index); });
    kit::GuiHop::observe(this, platform::NotificationCenter::defaultCenter(),
                         core::AppPreferences::kExtensionStatusChanged,
                         [this](const platform::Notification&) { updateProtocolTabImage(); });
    updateProtocolTabImage();
}

void PreferencesViewController::updateProtocolTabImage() {
    const auto wireGuard = stored(appPreferences_->wgSystemExtensionStatus());
    const auto openVpn = stored(appPreferences_->openVPNSystemExtensionStatus());
    dot_ = protocolsTabNeedsAttention(wireGuard, openVpn);
    setTabIcon(static_cast<int>(PreferencesTab::Protocols),
               kit::Icons::shared().icon(dot_ ? "PreferencesProtocolDot" : "PreferencesProtocol"));
}

QSize PreferencesViewController::fittingSize() const {
    QSize size = kDefaultPageSize;
    for (int index = 0; index < count(); ++index) {
        const QSize hint = widget(index)->sizeHint();
        if (hint.isValid()) size = size.expandedTo(hint + QSize(0, tabBar()->sizeHint().height()));
    }
    return size;
}

void PreferencesViewController::tabSelected(int index) {
    QWidget* page = widget(index);
    if (!page) return;
    // The size is stored under the tab being left, so this must come before shown_ moves on. Leave
    // General at 800x600, enlarge the window on About to 1000x700, and going back to General
    // restores 800x600. When the tab widget is itself the window, no sizes are kept.
    if (shown_ >= 0 && window() != this) tabViewSizes_[shown_] = window()->size();
    shown_ = index;
    if (window() == this) return;
    window()->setWindowTitle(tabText(index));
    // A tab never shown keeps the window as it is: every tab fits the size it opened in.
    const auto known = tabViewSizes_.find(index);
    if (known == tabViewSizes_.end()) return;
    // resize() keeps the top-left corner where it is: the window grows down and right.
    window()->resize(known->second);
}

PreferencesWindowController::PreferencesWindowController(
    std::shared_ptr<core::AppPreferences> appPreferences, SettingsTexts texts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tabs_(new PreferencesViewController(std::move(appPreferences), std::move(texts), this)) {
    setObjectName(QString::fromLatin1(kObjectName));
    // Closing destroys the window, so a pointer to it must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    setSelectedTab(static_cast<int>(PreferencesTab::General));
}

void PreferencesWindowController::setSelectedTab(int index) {
    if (index < 0 || index >= tabs_->count()) return;
    // Selecting the current tab sends no change signal, so the title and size are set here; for
    // another tab, tabSelected() does it. WA_Resized is set once the window has been given a size,
    // which keeps a later call from overriding it.
    if (tabs_->currentIndex() == index) {
        // The first selection: name the window and give it the one size every tab fits.
        setWindowTitle(tabs_->tabText(index));
        if (!testAttribute(Qt::WA_Resized)) resize(tabs_->fittingSize());
        return;
    }
    tabs_->setCurrentIndex(index);
}

void PreferencesWindowController::keyPressEvent(QKeyEvent* event) {
    // The key gets here only if the focused control did not use it. Escape with a modifier is left
    // to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placed once only: a window hidden and shown again stays where the user left it.
    if (placed_) return;
    placed_ = true;
    QWidget* over = nullptr;
    // The first other registered window that is visible and not minimized decides the screen and
    // the centre; without one, the window goes to the middle of its own screen.
    for (QWidget* window : kit::WindowRegistry::shared().windows()) {
        if (window != this && window->isVisible() && !window->isMinimized()) {
            over = window;
            break;
        }
    }
    QScreen* screen = over ? over->screen() : this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds is not known before the first show; the content keeps
    // clear of the edges by this much instead.
    constexpr int kFrameAllowance = 32;
    const QSize room = area.size() - QSize(kFrameAllowance, kFrameAllowance * 2);
    // Shrinking comes before the clamping below, because std::clamp needs a lower bound that is
    // not above the upper one. An available area of 1920x1040 leaves room for 1888x976.
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    QRect placed(QPoint(), size());
    placed.moveCenter(over ? over->geometry().center() : area.center());
    const QRect inner = area.adjusted(kFrameAllowance / 2, kFrameAllowance, -kFrameAllowance / 2,
                                      -kFrameAllowance / 2);
    // QRect::right() is the last pixel inside, hence the + 1. On an area 1920 wide starting at 0,
    // inner runs from 16 to 1903, so a window 640 wide may start at 1264 at most and then ends
    // exactly at 1903.
    placed.moveLeft(std::clamp(placed.left(), inner.left(), inner.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), inner.top(), inner.bottom() - placed.height() + 1));
    move(placed.topLeft());
}

// Returns the first preferences window in the registry, or null when there is none.
PreferencesWindowController* PreferencesWindowController::openWindow() {
    for (QWidget* window : kit::WindowRegistry::shared().windows()) {
        if (auto* preferences = qobject_cast<PreferencesWindowController*>(window))
            return preferences;
    }
    return nullptr;
}

void PreferencesWindowController::closePreferencesWindows() {
    // The list is a copy and a closed window is deleted later from the event loop, so closing
    // inside the loop does not upset it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<PreferencesWindowController*>(window)) window->close();
    }
}

}  // namespace qox::settings

#include "moc_preferences_window_controller.cpp"
