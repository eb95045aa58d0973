// The protocols, VPN settings and advanced pages and the protocol sheet offscreen, in English
// and Polish, over real stores and a fake SDK; grabbed screens go to ui-grabs/settings/.
#include "../../support/null_tracking.h"
#include "catalogue/server.h"
#include "core/localizer.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "store_test_support.h"
#include "typed_children.h"
#include "ui/kit/fakes.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/advanced_preferences_controller.h"
#include "ui/settings/protocols_alert_view_controller.h"
#include "ui/settings/protocols_view_controller.h"
#include "ui/settings/vpn_sdk_calls_fake.h"
#include "ui/settings/vpn_settings_view_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace qox::settings {
namespace {

using core::PreservedPreferences;

// Drives the protocols, VPN settings and advanced pages like a user would: it finds widgets by
// object name, clicks them, then checks labels, target heights and the stores behind the pages.
// The fixture builds the pages over one shared set of stores, so what a test writes and what a
// page writes meet there. Side effects are collected instead of carried out: notification names in
// `names_`, alerts in `presenter_`, opened addresses in `workspace_`. Tests set preferences first,
// then build and show a page, and advance `timers_` by hand where a delay matters. The alert sheet
// has a test of its own that needs none of this.
class VpnPagesTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        (void)stores_.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
        // A language that does not load is fatal here, so the test body is not run against the
        // wrong texts.
        ASSERT_TRUE(localizer_->setLanguage(GetParam()).ok());
        posted_ = stores_.center.addScopedObserver(
            "", [this](const platform::Notification& note) { names_.push_back(note.name); });
    }

    // Each call makes a new object over the same defaults. A check through `prefs()` therefore
    // proves that a page stored its value, not just that the page's own object holds it.
    std::shared_ptr<PreservedPreferences> prefs() {
        return std::make_shared<PreservedPreferences>(stores_.defaults, stores_.user(),
                                                      stores_.center);
    }
    // The context holds a plain pointer to the center inside `stores_`, so nothing built from it
    // may outlive the fixture. Pages are locals of the test bodies and go first.
    kit::AlertContext alerts() {
        kit::AlertContext context;
        context.presenter = presenter_;
        context.localizer = localizer_;
        context.center = &stores_.center;
        context.workspace = workspace_;
        context.preservedPreferences = prefs();
        return context;
    }
    VpnPageServices pageServices() {
        VpnPageServices services;
        services.preferences = prefs();
        services.vpn = vpn_;
        services.eventTracker = tracker_;
        services.alerts = alerts();
        services.timers = timers_;
        services.localizer = localizer_;
        // The second string is the address that VpnSettingsPageRows expects the workspace to open
        // when `runtimePackageButton` is clicked.
        services.runtime = {"/nonexistent/qt6", "https://runtime.example/help"};
        return services;
    }
    // Returns the page unshown. The test writes preferences before calling this; after later
    // writes through other preference objects it calls `refresh()` so the page reads them.
    std::unique_ptr<ProtocolsViewController> protocolsPage() {
        ProtocolsModel::Services services;
        services.preservedPreference = prefs();
        services.appPreferences = std::make_shared<core::AppPreferences>(stores_.appPreferences());
        services.vpn = vpn_;
        services.eventTracker = tracker_;
        services.alerts = alerts();
        services.timers = timers_;
        return std::make_unique<ProtocolsViewController>(ProtocolsModel::create(services),
                                                         localizer_, stores_.center);
    }
    // A fixed size keeps the grabbed pictures comparable, and the event round lets showing and
    // layout finish before a test looks at the widgets.
    void show(QWidget& page) {
        page.resize(700, 520);
        page.show();
        QApplication::processEvents();
    }
    void grab(QWidget& widget, const QString& name) {
        // Boxes slide to their heights: the picture shows where they end.
        for (auto* slide : widget.findChildren<QVariantAnimation*>()) {
            // Setting the time to the full duration jumps straight to the end value, so no real
            // time has to pass.
            slide->setCurrentTime(slide->duration());
        }
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        // The language is part of the name, as in protocols_manual_pl.png; without it the second
        // language would overwrite the first one's picture.
        const QString path = QStringLiteral(QOX_GRABS_DIR "/%1_%2.png").arg(name, GetParam());
        EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
    }
    // Searches everything recorded since SetUp. The list is not cleared between steps, so an
    // earlier post of the same name counts too.
    bool posted(const std::string& name) const {
        return std::find(names_.begin(), names_.end(), name) != names_.end();
    }
    // Matches type and object name at any depth. The name goes into the failure text, so a renamed
    // widget can be told from the log.
    template <typename T>
    static T* child(QWidget& page, const char* name) {
        auto* found = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Has to stay above `tracker_`, which is built from its defaults: members are initialised in
    // the order they are declared.
    core::store_test::StoreFixture stores_;
    std::shared_ptr<core::Localizer> localizer_ =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<FakeVpnSdkCalls> vpn_ = std::make_shared<FakeVpnSdkCalls>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<core::EventTracker> tracker_ = std::make_shared<core::EventTracker>(
        std::make_shared<test_support::NullTracking>(), stores_.defaults, "PRODUCTION", "GroupA",
        std::make_shared<platform::FakeClock>());
    // Declared before `timers_`, which is constructed from it. The tracker has a separate clock of
    // its own.
    platform::FakeClock clock_;
    std::shared_ptr<platform::FakeTimerScheduler> timers_ =
        std::make_shared<platform::FakeTimerScheduler>(clock_);
    std::vector<std::string> names_;
    // Members are destroyed in reverse order, so this handle goes before `names_`, which its
    // callback fills, and before `stores_`, which owns the center.
    platform::NotificationCenter::ScopedObserver posted_;
};

// One page instance passes through manual mode, a protocol missing from the list, a pick by the
// user and automatic mode, so leftovers from one mode would show up in the next.
TEST_P(VpnPagesTest, ProtocolsPageInEveryMode) {
    auto app = stores_.appPreferences();
    prefs()->setAutomaticProtocol(false);
    prefs()->setSelectedProtocol(PreservedPreferences::VPNProtocol::WireGuard);
    // Status 0 gives the button its "not installed" title; 1, used further down, counts as
    // installed.
    app.setOpenVPNSystemExtensionStatus(0);
    auto page = protocolsPage();
    show(*page);
    auto* dropDown = child<QComboBox>(*page, "protocolsDropDown");
    EXPECT_EQ(dropDown->count(), 4);
    EXPECT_EQ(dropDown->currentText(), QStringLiteral("WireGuard"));
    EXPECT_TRUE(child<QRadioButton>(*page, "btnManual2")->isChecked());
    EXPECT_EQ(child<QPushButton>(*page, "systemExtensionButton")->text().toStdString(),
              localizer_->string("protocol.system.extension.not.installed.button.title"));
    EXPECT_NE(child<QLabel>(*page, "systemExtensionMessage")->text().indexOf("WireGuard"), -1);
    grab(*page, QStringLiteral("protocols_manual"));

    // The drop-down has no TCP: nothing is selected, the label keeps the name.
    prefs()->setSelectedProtocol(PreservedPreferences::VPNProtocol::TCP);
    page->refresh();
    EXPECT_EQ(dropDown->currentIndex(), -1);
    EXPECT_EQ(child<QLabel>(*page, "lblSelectedProtocol")->text(), QStringLiteral("TCP"));

    // A pick while disconnected is stored at once.
    dropDown->setCurrentIndex(2);
    // Qt emits `activated` only when a user picks an entry, not on `setCurrentIndex()`, so the
    // test has to send it. Index 2 is UDP.
    emit dropDown->activated(2);
    EXPECT_EQ(prefs()->selectedProtocol(), PreservedPreferences::VPNProtocol::UDP);

    // Both extensions installed: the box folds away.
    app.setOpenVPNSystemExtensionStatus(1);
    app.setWgSystemExtensionStatus(1);
    prefs()->setAutomaticProtocol(true);
    page->refresh();
    EXPECT_FALSE(child<QWidget>(*page, "viewSystemExtension")->isVisible());
    // `targetHeight` is the height a box is sliding to, so the check need not wait for the
    // animation. Automatic mode leaves the manual box at 55 and folds the fallback box to 0.
    EXPECT_EQ(child<QWidget>(*page, "viewManual")->property("targetHeight").toInt(), 55);
    EXPECT_EQ(child<QWidget>(*page, "viewFallback")->property("targetHeight").toInt(), 0);
    grab(*page, QStringLiteral("protocols_automatic"));

    // The page does not close itself here; what the test relies on is the notification it posts.
    child<QPushButton>(*page, "btnBack")->click();
    EXPECT_TRUE(posted(ProtocolsViewController::kDismissNotification));
}

TEST_P(VpnPagesTest, ApprovalShowsTheInstallationSheet) {
    auto app = stores_.appPreferences();
    // With OpenVPN at 3 and WireGuard already installed, a click on the extension button brings up
    // the sheet.
    app.setOpenVPNSystemExtensionStatus(3);
    app.setWgSystemExtensionStatus(1);
    auto page = protocolsPage();
    show(*page);
    child<QPushButton>(*page, "systemExtensionButton")->click();
    // The click returns nothing, so the sheet is searched for by type under the page's window.
    auto* sheet = qox::testing::childOfType<ProtocolsAlertViewController>(*page->window());
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(sheet->titleLabel()->text().toStdString(),
              localizer_->string("system.extension.install.title"));
    // `isVisibleTo()` asks whether the button would show along with its sheet, so the answer does
    // not depend on the sheet being on screen.
    EXPECT_FALSE(sheet->secondaryButton()->isVisibleTo(sheet));
    grab(*sheet, QStringLiteral("protocols_installation_sheet"));
    sheet->primaryButton()->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST(ProtocolAlertSheetTest, TitleAndSecondButtonAreOptional) {
    ProtocolAlertConfig config;
    config.alertMessage = "Message";
    config.primaryButtonCTA = "OK";
    ProtocolsAlertViewController bare(config);
    // Neither sheet has been shown yet, so `isVisible()` would be false for every part;
    // `isHidden()` tells what was hidden on purpose.
    EXPECT_TRUE(bare.titleLabel()->isHidden());
    EXPECT_TRUE(bare.secondaryButton()->isHidden());
    EXPECT_EQ(bare.secondaryButton()->text(), QString());

    // Declared before `full`, whose action holds a reference to it.
    std::vector<std::string> ran;
    config.alertTitle = "Title";
    config.secondaryButtonCTA = "Later";
    config.secondaryButtonAction = [&ran] { ran.push_back("secondary"); };
    ProtocolsAlertViewController full(config);
    EXPECT_FALSE(full.titleLabel()->isHidden());
    EXPECT_FALSE(full.secondaryButton()->isHidden());
    // 70 points of room with a title, 50 without, beside the title's own line.
    EXPECT_EQ(full.preferredContentHeight() - bare.preferredContentHeight(),
              20 + QFontMetrics(full.titleLabel()->font()).height());
    full.show();
    full.secondaryButton()->click();
    EXPECT_EQ(ran, std::vector<std::string>{"secondary"});
    // The result code tells which button closed the sheet: 1000 for the primary, 1001 for the
    // secondary.
    EXPECT_EQ(full.result(), 1001);
    // The first click closed the sheet, so it is shown again. The result must then change from
    // 1001 to 1000.
    full.show();
    full.primaryButton()->click();  // no action: it only closes
    EXPECT_EQ(full.result(), 1000);
}

TEST_P(VpnPagesTest, VpnSettingsPageRows) {
    auto preferences = prefs();
    preferences->setReconnectOnLaunch(true);
    preferences->setAutoConnectVia(PreservedPreferences::AutoConnectVia::Location);
    preferences->setAutoConnectServer(
        std::optional(catalogue::Server("DE", "Germany", catalogue::ServerType::Country, "DE")));
    preferences->setEnableIKS(true);
    VPNSettingsViewController page(pageServices());
    show(page);
    // Auto-connect with the Location rule opens the box to 131; switched off, further down, it
    // folds to 55.
    EXPECT_EQ(child<QWidget>(page, "viewAutoConnect")->property("targetHeight").toInt(), 131);
    EXPECT_TRUE(child<QAbstractButton>(page, "btnkillSwitch")->isChecked());
    grab(page, QStringLiteral("vpn_settings"));

    // The tracker blocker shows and stores the account's setting.
    child<QAbstractButton>(page, "btnTrackerBlocker")->click();
    EXPECT_TRUE(prefs()->allowTrackerBlocker());
    EXPECT_EQ(child<QLabel>(page, "lblTrackerBlockerStatus")->text().toStdString(),
              localizer_->string("vpnsettings.on"));

    // Refused while connected: the alert, and the switch shows the stored value again.
    vpn_->currentStatus = VpnSdkCalls::kConnected;
    // The switch starts checked, so the click itself turns it off and the page has to turn it back
    // on.
    child<QAbstractButton>(page, "btnkillSwitch")->click();
    EXPECT_TRUE(prefs()->enableIKS());
    EXPECT_TRUE(child<QAbstractButton>(page, "btnkillSwitch")->isChecked());
    // Exactly one alert also shows that the tracker blocker click above raised none.
    ASSERT_EQ(presenter_->shown.size(), 1u);
    // Compares the message key and not its translation, so the same line holds in both languages.
    EXPECT_EQ(presenter_->last().message.value, "alert.iks.cannot.change.title");

    // Auto-connect off folds the box whatever the rule.
    vpn_->currentStatus = 0;
    // The status is back to 0 before this click, so the change is accepted and stored.
    child<QAbstractButton>(page, "btnAutoConnect")->click();
    EXPECT_FALSE(prefs()->reconnectOnLaunch());
    EXPECT_EQ(child<QWidget>(page, "viewAutoConnect")->property("targetHeight").toInt(), 55);

    child<QPushButton>(page, "btnConnectionProtocol")->click();
    EXPECT_TRUE(posted(ProtocolsViewController::kOpenNotification));
    // The panel's pick shows once the panel leaves, though this page never left the screen.
    prefs()->setAutomaticProtocol(false);
    prefs()->setSelectedProtocol(PreservedPreferences::VPNProtocol::UDP);
    // Stands in for the panel closing: the test posts the notification itself, and the page must
    // read the protocol again on it.
    stores_.center.post(ProtocolsViewController::kDismissNotification);
    QApplication::processEvents();
    EXPECT_EQ(child<QLabel>(page, "lblConnectionProtocol")->text(), QStringLiteral("UDP"));
    child<QPushButton>(page, "runtimePackageButton")->click();
    EXPECT_EQ(workspace_->openedUrls, std::vector<std::string>{"https://runtime.example/help"});
}

TEST_P(VpnPagesTest, AdvancedPageHelperLineAndPing) {
    // The helper is missing and installing it fails, so the click below must end with the switch
    // off and the status line open.
    vpn_->helperReady = false;
    vpn_->installResult = false;
    AdvancedPreferencesController page(pageServices());
    show(page);
    child<QAbstractButton>(page, "btnHelperTool")->click();
    auto* line = child<QLabel>(page, "labelHelpertoolStatus");
    EXPECT_FALSE(prefs()->enableIKS());
    EXPECT_FALSE(child<QAbstractButton>(page, "btnHelperTool")->isChecked());
    EXPECT_EQ(line->text().toStdString(), localizer_->string("helpertool.not.installed"));
    EXPECT_EQ(line->height(), AdvancedPreferencesController::kHelperStatusHeight);
    grab(page, QStringLiteral("advanced"));
    // Moves the fake timers by the line's display time, after which it must have folded to
    // nothing.
    timers_->advance(AdvancedPreferencesController::kHelperStatusTime);
    EXPECT_EQ(line->height(), 0);

    child<QAbstractButton>(page, "enablePingSwitch")->click();
    EXPECT_TRUE(prefs()->enablePing());
    EXPECT_TRUE(posted(AdvancedPreferencesController::kEnablePingChanged));
}

// Runs the four parameterised tests once per language, eight cases in all; the sheet test runs
// once.
INSTANTIATE_TEST_SUITE_P(Languages, VpnPagesTest, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::settings
