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
#include <QTabBar>
#include <QVBoxLayout>

#include <array>
#include <limits>

namespace qox::settings {

namespace {

struct TabPage {
    const char* title;
    const char* storyboard;
    const char* scene;
};

constexpr std::array<TabPage, 4> kTabs{{
    {"settings.tab.general", SettingsScenes::kGeneral, SettingsScenes::kGeneralScene},
    {"settings.tab.protocols", SettingsScenes::kProtocols, SettingsScenes::kProtocolsScene},
    {"settings.tab.advanced", SettingsScenes::kAdvanced, SettingsScenes::kAdvancedScene},
    {"settings.tab.about", SettingsScenes::kAbout, SettingsScenes::kAboutScene},
}};

// A page that brings no size of its own gets this one; none is made smaller than the least.
constexpr QSize kDefaultPageSize{640, 480};
constexpr QSize kLeastPageSize{560, 420};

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
        if (auto* protocols = dynamic_cast<ProtocolsViewController*>(page))
            protocols->hideBackButton();
        page->setProperty("scene", QString::fromLatin1(tab.scene));
        addTab(page, texts(tab.title));
    }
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

void PreferencesViewController::tabSelected(int index) {
    QWidget* page = widget(index);
    if (!page) return;
    if (shown_ >= 0 && window() != this) tabViewSizes_[shown_] = window()->size();
    shown_ = index;
    if (window() == this) return;
    window()->setWindowTitle(tabText(index));
    const auto known = tabViewSizes_.find(index);
    QSize size = known != tabViewSizes_.end() ? known->second : QSize();
    if (!size.isValid()) {
        const QSize hint = page->sizeHint();
        size = hint.isValid()
                   ? (hint + QSize(0, tabBar()->sizeHint().height())).expandedTo(kLeastPageSize)
                   : kDefaultPageSize;
    }
    // resize() keeps the top-left corner where it is: the window grows down and right.
    window()->resize(size);
}

PreferencesWindowController::PreferencesWindowController(
    std::shared_ptr<core::AppPreferences> appPreferences, SettingsTexts texts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tabs_(new PreferencesViewController(std::move(appPreferences), std::move(texts), this)) {
    setObjectName(QString::fromLatin1(kObjectName));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    setSelectedTab(static_cast<int>(PreferencesTab::General));
}

void PreferencesWindowController::setSelectedTab(int index) {
    if (index < 0 || index >= tabs_->count()) return;
    if (tabs_->currentIndex() == index) {
        // The first selection: name and size the window for it.
        setWindowTitle(tabs_->tabText(index));
        if (!testAttribute(Qt::WA_Resized)) resize(kDefaultPageSize);
        return;
    }
    tabs_->setCurrentIndex(index);
}

PreferencesWindowController* PreferencesWindowController::openWindow() {
    for (QWidget* window : kit::WindowRegistry::shared().windows()) {
        if (auto* preferences = qobject_cast<PreferencesWindowController*>(window))
            return preferences;
    }
    return nullptr;
}

void PreferencesWindowController::closePreferencesWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<PreferencesWindowController*>(window)) window->close();
    }
}

}  // namespace qox::settings

#include "moc_preferences_window_controller.cpp"
