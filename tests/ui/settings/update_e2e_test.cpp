// The update flow end to end against the stand-in provider: the manual check, the announced
// version on the initial screen's update tab, Install with the real download, the signature
// check against the deployment's authority, and the hand-over to the desktop.
#include "app/qox_vpn_service.h"
#include "core/analytics_client_tracking.h"
#include "launch_fakes.h"
#include "platform/fake_timer_scheduler.h"
#include "provider_api_fixture.h"
#include "store_test_support.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/manual_update_check.h"
#include "ui/settings/update_view_controller.h"
#include "verified_client.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

namespace qox::settings {
namespace {

namespace fs = std::filesystem;

class UpdateE2E : public api::testing::ProviderApiFixture {
  protected:
    void SetUp() override {
        ProviderApiFixture::SetUp();
        alerts.presenter = presenter;
        alerts.localizer = localizer;
        alerts.center = &stores.center;
        const std::string authority =
            server_->deploymentConfig().value("update_signing_ca_file", "");
        kit::SceneRegistry::shared().add(
            UpdateViewController::kStoryboard, UpdateViewController::kScene,
            [this, authority](QWidget* parent) -> QWidget* {
                UpdateModel::Services s;
                s.preference = preference;
                s.eventTracker = std::make_shared<core::EventTracker>(
                    std::make_shared<core::AnalyticsClientTracking>(analytics), stores.defaults,
                    "PRODUCTION", "GroupA", nullptr);
                s.engine = engine;
                s.downloads = std::make_shared<NetworkingUpdateDownloads>(networking_);
                s.verifier = std::make_shared<WorkerPackageVerifier>(authority);
                s.applications = applications;
                s.workspace = workspace;
                s.alerts = alerts;
                s.quit = [this] { ++quits; };
                s.runningVersion = "2.5.0";
                s.defaultReleaseNote = "https://qox.test";
                s.center = &stores.center;
                return new UpdateViewController(UpdateModel::create(std::move(s)),
                                                SettingsTexts(localizer), nullptr, parent);
            });

        launch::InitialModel::Services services;
        services.appPreferences = appPreferences;
        services.preference = preference;
        services.user = stores.user();
        services.engine = engine;
        services.timers = std::make_shared<platform::FakeTimerScheduler>(clock);
        services.alerts = alerts;
        services.runningVersion = "2.5.0";
        services.bundleDataStoreVersion = appPreferences->dataStoreVersion();
        services.center = &stores.center;
        initial = std::make_unique<launch::InitialViewController>(std::move(services));
        initial->resize(760, 500);
        initial->show();

        launch::ManualUpdateCheck::Services check;
        check.engine = engine;
        check.alerts = alerts;
        check.checkForUpdate = [this](bool silent, auto completion) {
            app::QoxVPNService::checkForUpdate(silent, *networking_, appPreferences,
                                               std::move(completion), &stores.center);
        };
        check.updateView = [](const std::string&) { return kit::AlertAccessory{}; };
        check.preference = preference;
        updateCheck = std::make_unique<launch::ManualUpdateCheck>(std::move(check));
    }
    void TearDown() override {
        initial.reset();
        kit::SceneRegistry::shared().clear();
        ProviderApiFixture::TearDown();
    }

    // The provider announces 99.0.0 with an 8 MiB package signed as `mode` says; the user
    // checks, sees the update tab and presses Install.
    UpdateViewController& checkAndInstall(const std::string& mode) {
        auto update = state_->update();
        update.version = "99.0.0";
        update.packageSize = 8 * 1024 * 1024;
        update.signature = mode;
        state_->setUpdate(update);
        // Automatic checks off: only the asked-for check opens the tab.
        preference->setAutomaticallyCheckForUpdate(false);
        updateCheck->runUpdateCheck();
        EXPECT_TRUE(api::testing::waitFor([&] { return initial->selectedTab() == 2; }));
        auto* view = static_cast<UpdateViewController*>(initial->updateController());
        EXPECT_EQ(view->model().availableVersion.get(), "99.0.0");
        subscription = view->model().downloadProgress.observe(
            [this](const double& fraction) { progress.push_back(fraction); });
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("installNowButton")),
                          Qt::LeftButton);
        return *view;
    }

    fs::path packagePath() const { return dir_ / "support" / "qoxvpn_99.0.0_amd64.deb"; }

    core::store_test::StoreFixture stores;
    platform::FakeClock clock;
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<core::PreservedPreferences> preference =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::shared_ptr<core::AppPreferences> appPreferences =
        std::make_shared<core::AppPreferences>(stores.appPreferences());
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics =
        std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<launch::RecordingLaunchEngine> engine =
        std::make_shared<launch::RecordingLaunchEngine>();
    std::shared_ptr<platform::FakeDefaultApplications> applications =
        std::make_shared<platform::FakeDefaultApplications>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    kit::AlertContext alerts;
    std::unique_ptr<launch::InitialViewController> initial;
    std::unique_ptr<launch::ManualUpdateCheck> updateCheck;
    std::vector<double> progress;
    platform::Observable<double>::Subscription subscription;
    int quits = 0;
};

TEST_F(UpdateE2E, AVerifiedPackageIsHandedToTheDesktopAndTheAppQuits) {
    auto& view = checkAndInstall("valid");
    ASSERT_TRUE(api::testing::waitFor([&] { return quits == 1; }))
        << "refusals: " << presenter->shown.size();
    EXPECT_FALSE(view.model().downloading.get() || view.model().verifying.get());
    // The bar grew while the bytes arrived.
    const bool grew =
        std::any_of(progress.begin(), progress.end(), [](double f) { return f > 0.0 && f < 1.0; });
    EXPECT_TRUE(grew) << progress.size();
    ASSERT_EQ(applications->opened, std::vector<std::string>{packagePath().string()});
    auto served = provider::testing::verifiedClient(*server_)->Get("/macOS/QoxVPN.pkg");
    ASSERT_TRUE(served);
    std::ifstream in(packagePath(), std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str().size(), served->body.size());
    EXPECT_TRUE(saved.str() == served->body);
    EXPECT_FALSE(fs::exists(packagePath().string() + ".sig"));
    EXPECT_TRUE(presenter->shown.size() <= 1u);  // at most the checking sheet
}

TEST_F(UpdateE2E, AnUnverifiedPackageIsRefusedDeletedAndTheAppStays) {
    for (const char* mode : {"tampered", "foreign", "missing"}) {
        presenter->shown.clear();
        auto& view = checkAndInstall(mode);
        ASSERT_TRUE(api::testing::waitFor([&] {
            return !presenter->shown.empty() &&
                   presenter->last().message.value == localizer->string("update.verify.failed");
        })) << mode;
        EXPECT_FALSE(fs::exists(packagePath())) << mode;
        EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty()) << mode;
        EXPECT_EQ(quits, 0) << mode;
        EXPECT_FALSE(view.model().downloading.get() || view.model().verifying.get()) << mode;
        // Back to the sign-in tab for the next round, as "Remind me later" does.
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("remindMeLaterButton")),
                          Qt::LeftButton);
        ASSERT_TRUE(api::testing::waitFor([&] { return initial->selectedTab() == 0; })) << mode;
    }
}

}  // namespace
}  // namespace qox::settings
