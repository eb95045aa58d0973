// The update as a user meets it in the running app: the graph and wiring as main() builds them
// against the stand-in provider, the start-up's check opening the update tab, Install clicked,
// and the desktop's opener (a recorder on PATH) handed the verified package, or nothing.
#include "app/app_wiring.h"
#include "core/bundle_configuration.h"
#include "core/language_manager.h"
#include "demo_account_provider.h"
#include "event_pump.h"
#include "find_screen.h"
#include "pacing_timers.h"
#include "provider/account_state.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "script_file.h"
#include "ui/account/web_sign_in.h"
#include "ui/dashboard/main_window.h"
#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/settings/preferences1_view_controller.h"
#include "ui/settings/update_view_controller.h"
#include "verified_client.h"
#include "xdg_home.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpUntil;

// The scheme is known before the first web view is made, as the module's entry does.
const bool schemeRegistered = [] {
    ui::account::registerSignInScheme();
    return true;
}();

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using qox::testing::writeScript;

using testing::findScreen;

class UpdateAppE2E : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qox-update-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        app::testing::useXdgHomeIn(dir_);
        fs::create_directories(dir_ / "bin");
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        writeScript(dir_ / "bin" / "xdg-open", "echo \"$1\" >> '" + opened().string() + "'");
        // The desktop names the installer entry below for packages (as `packageHandler()`
        // says) and the recorder for everything else.
        writeScript(dir_ / "bin" / "xdg-mime",
                    "case \"$1 $2 $3\" in\n"
                    "  'query filetype '*) echo application/vnd.debian.binary-package ;;\n"
                    "  'query default application/vnd.debian.binary-package') cat '" +
                        packageHandler().string() +
                        "' ;;\n"
                        "  *) echo recorder.desktop ;;\n"
                        "esac");
        std::ofstream(packageHandler()) << "installer.desktop\n";
        writeScript(dir_ / "bin" / "installer", "echo \"$1\" >> '" + installed().string() + "'");
        fs::create_directories(dir_ / "data" / "applications");
        std::ofstream(dir_ / "data" / "applications" / "installer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Package installer\nExec=\""
            << (dir_ / "bin" / "installer").string() << "\" %f\n";

        testing::makeDemoAccountProvider(dir_ / "provider", "demo-pass-1", server_, state_);
        ASSERT_TRUE(server_->start().ok());
    }
    void TearDown() override {
        // The app outlives the test; its window must not be the next test's first window.
        if (running_) {
            running_->window().hide();
            kit::WindowRegistry::shared().remove(&running_->window());
        }
        server_->stop();
        app::testing::removeTestHome(dir_);
    }

    fs::path opened() const { return dir_ / "opened.txt"; }
    // What the desktop's installer entry was started with.
    fs::path installed() const { return dir_ / "installed.txt"; }
    // The desktop-file id xdg-mime names for packages; empty: none.
    fs::path packageHandler() const { return dir_ / "package-handler.txt"; }

    // The provider announces 99.0.0 signed as `mode` says; the app starts in the test's
    // language and its start-up check opens the update tab, where Install is clicked.
    settings::UpdateViewController* startAndInstall(const std::string& mode,
                                                    const std::string& fileName = "") {
        settings::UpdateViewController* view = startOnUpdateTab(mode, fileName);
        if (view) clickInstall(*view);
        return view;
    }

    void clickInstall(settings::UpdateViewController& view) {
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("installNowButton")),
                          Qt::LeftButton);
    }

    settings::UpdateViewController* startOnUpdateTab(const std::string& mode,
                                                     const std::string& fileName = "",
                                                     const std::string& releaseNotes = "") {
        auto update = state_->update();
        update.version = "99.0.0";
        update.packageFileName = fileName;
        update.packageSize = 4 * 1024 * 1024;
        update.signature = mode;
        update.releaseNoteUrl = releaseNotes;
        state_->setUpdate(update);
        auto bundle = core::BundleConfiguration::load(platform::Bundle(QOX_RESOURCES_DIR));
        EXPECT_TRUE(bundle.ok());
        std::shared_ptr<testing::PacingTimers> pacing;
        auto built = testing::buildPaced(
            std::make_shared<const platform::DeploymentConfig>(server_->deploymentConfig()),
            bundle.value(), [this] { running_->requestQuit(false); }, nullptr, pacing);
        EXPECT_TRUE(built.ok());
        graph_ = built.value();
        (void)graph_->defaults()->set(core::LanguageManager::kPreferredLanguageCodeKey,
                                      std::string(GetParam()));
        EXPECT_TRUE(graph_->localizer()->setLanguage(GetParam()).ok());
        // Like main(), the running app outlives the test: the SDK's threads may still answer.
        running_ = new AppWiring(graph_, {[] { return true; }, [this] { ++quits_; }});
        running_->start();
        launch::InitialViewController* initial = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            initial = findScreen<launch::InitialViewController>(running_->window());
            return initial && initial->selectedTab() == 2 &&
                   initial->updateController()->isVisible();
        }));
        pacing->stopHurrying();
        if (!initial) return nullptr;
        auto* view = dynamic_cast<settings::UpdateViewController*>(initial->updateController());
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("updateVersion"))
                        ->text()
                        .contains(QStringLiteral("99.0.0")));
        return view;
    }

    // The visible alert titled by `key`, once it shows.
    QWidget* alertTitled(const char* key) const {
        const QString title = QString::fromStdString(graph_->localizer()->string(key));
        QWidget* alert = nullptr;
        pumpUntil(
            [&] {
                alert = nullptr;
                for (auto* widget : QApplication::allWidgets()) {
                    if (widget->objectName() == QStringLiteral("alertDialog") &&
                        widget->isVisible() && widget->windowTitle() == title) {
                        alert = widget;
                    }
                }
                return alert != nullptr;
            },
            30s);
        return alert;
    }
    int alertsTitled(const char* key) const {
        const QString title = QString::fromStdString(graph_->localizer()->string(key));
        int count = 0;
        for (auto* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QStringLiteral("alertDialog") && widget->isVisible() &&
                widget->windowTitle() == title) {
                ++count;
            }
        }
        return count;
    }

    void grabWindow(const char* name) const {
        EXPECT_TRUE(running_->window().grab().save(QStringLiteral(QOX_GRABS_DIR "/%1-%2.png")
                                                       .arg(QLatin1String(name))
                                                       .arg(QLatin1String(GetParam()))));
    }

    bool notesServed() const {
        for (const auto& entry : server_->requestLog().toJson()) {
            if (entry["path"] == "/release-notes") return true;
        }
        return false;
    }

    // The package is held back by the provider, so the download keeps running.
    void holdThePackageBack() {
        provider::Fault slow;
        slow.path = "/macOS/QoxVPN.pkg";
        slow.delay = 60s;
        server_->faults().set(slow);
    }

    // Signed in, the dashboard's side tab → settings → the application page.
    QWidget* openApplicationSettings() {
        platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
        graph_->makeUser()->setLoggedIn(true);
        dashboard::AppMainViewController* appMain = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            appMain = findScreen<dashboard::AppMainViewController>(running_->window());
            return appMain && appMain->isVisible();
        }));
        if (!appMain) return nullptr;
        // The side tab opens on the protocols panel while a tunnel extension awaits approval:
        // the dashboard asks for them as it appears, and the SDK stand-in approves.
        EXPECT_TRUE(pumpUntil([&] {
            auto preferences = graph_->makeAppPreferences();
            return preferences->wgSystemExtensionStatus() != 0 &&
                   preferences->openVPNSystemExtensionStatus() != 0;
        }));
        appMain->findChild<QToolButton*>(QStringLiteral("tab7"))->click();
        settings::Preferences1ViewController* container = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            container = findScreen<settings::Preferences1ViewController>(running_->window());
            return container && container->isVisible();
        }));
        if (!container) return nullptr;
        container->customSegmentedControl()->handleSegmentClick(1);
        EXPECT_TRUE(pumpUntil([&] { return container->containerViewAppSettings()->isVisible(); }));
        container->finishAnimations();
        return running_->window().findChild<QWidget*>(QStringLiteral("appSettingsPage"));
    }

    fs::path dataFolder() const { return dir_ / "data" / "QoxVPN"; }
    fs::path package() const { return dataFolder() / "Downloads" / "qoxvpn_99.0.0_amd64.deb"; }

    // The refusal's alert, once it shows.
    QWidget* refusalAlert() const { return alertTitled("update.verify.failed"); }

    fs::path dir_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
    std::shared_ptr<AppGraph> graph_;
    AppWiring* running_ = nullptr;
    int quits_ = 0;
};

TEST_P(UpdateAppE2E, AVerifiedPackageGoesToTheDesktopsInstallerAndTheAppQuits) {
    auto* view = startAndInstall("valid");
    ASSERT_NE(view, nullptr);
    // The installer runs detached: its record may land just after the quit.
    ASSERT_TRUE(pumpUntil([&] { return quits_ == 1 && !readLines(installed()).empty(); }, 30s));
    ASSERT_EQ(readLines(installed()), std::vector<std::string>{package().string()});
    EXPECT_TRUE(readLines(opened()).empty());
    auto served = provider::testing::verifiedClient(*server_)->Get("/macOS/QoxVPN.pkg");
    ASSERT_TRUE(served);
    std::ifstream in(package(), std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    EXPECT_TRUE(saved.str() == served->body) << saved.str().size();
}

TEST_P(UpdateAppE2E, ATamperedPackageIsRefusedAndTheAppStays) {
    auto* view = startAndInstall("tampered");
    ASSERT_NE(view, nullptr);
    QWidget* alert = refusalAlert();
    ASSERT_NE(alert, nullptr);
    const QImage image = running_->window().grab().toImage();
    EXPECT_TRUE(image.save(
        QStringLiteral(QOX_GRABS_DIR "/update-refused-%1.png").arg(QLatin1String(GetParam()))));
    EXPECT_TRUE(alert->grab().save(QStringLiteral(QOX_GRABS_DIR "/update-refused-alert-%1.png")
                                       .arg(QLatin1String(GetParam()))));
    EXPECT_FALSE(fs::exists(package()));
    EXPECT_TRUE(readLines(opened()).empty());
    EXPECT_EQ(quits_, 0);
    alert->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("installNowButton"))->isVisible());
}

TEST_P(UpdateAppE2E, ADownloadNamedLikeTheAppsOwnFilesLeavesThemAlone) {
    // The user's secrets file is there before the server names the package after it; a
    // refused package is deleted wherever it landed.
    const fs::path keychain = dataFolder() / "keychain.json";
    fs::create_directories(dataFolder());
    fs::permissions(dataFolder(), fs::perms::owner_all);
    std::ofstream(keychain) << R"({"version":1,"items":{}})";
    fs::permissions(keychain, fs::perms::owner_read | fs::perms::owner_write);
    auto* view = startAndInstall("tampered", "keychain.json");
    ASSERT_NE(view, nullptr);
    QWidget* alert = refusalAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(fs::exists(keychain));
    std::ifstream in(keychain);
    const auto document = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(document.is_object() && document.contains("items"));
    EXPECT_FALSE(fs::exists(dataFolder() / "Downloads" / "keychain.json"));
    EXPECT_TRUE(readLines(opened()).empty());
    alert->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
}

// No application for the package's type: it is not handed to any other program (a browser would
// only offer to save it); its folder opens, an alert names the file, and the app stays.
TEST_P(UpdateAppE2E, APackageNoApplicationHandlesOpensItsFolderAndTheAppStays) {
    std::ofstream(packageHandler(), std::ios::trunc) << "";
    auto* view = startAndInstall("valid");
    ASSERT_NE(view, nullptr);
    QWidget* alert = alertTitled("update.open.failed.title");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->findChild<QLabel*>(QStringLiteral("alertInformative"))
                    ->text()
                    .contains(QString::fromStdString(package().string())));
    grabWindow("update-no-installer");
    EXPECT_TRUE(alert->grab().save(QStringLiteral(QOX_GRABS_DIR "/update-no-installer-alert-%1.png")
                                       .arg(QLatin1String(GetParam()))));
    ASSERT_TRUE(pumpUntil([&] { return !readLines(opened()).empty(); }));
    EXPECT_EQ(readLines(opened()),
              std::vector<std::string>{"file://" + package().parent_path().string()});
    EXPECT_TRUE(readLines(installed()).empty());
    EXPECT_TRUE(fs::exists(package()));
    EXPECT_EQ(quits_, 0);
    alert->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("installNowButton"))->isVisible());
}

// The release notes the provider serves show in the window; an address that cannot be reached
// shows a line of ours instead of the web engine's error page.
class ReleaseNotesE2E : public UpdateAppE2E {
  protected:
    void check(const std::string& address, bool reached) {
        auto* view = startOnUpdateTab("valid", "", address);
        ASSERT_NE(view, nullptr);
        auto* web = view->findChild<QWidget*>(QStringLiteral("releaseNotesWebView"));
        auto* line = view->findChild<QLabel*>(QStringLiteral("releaseNotesPlaceholder"));
        ASSERT_TRUE(web && line);
        if (reached) {
            ASSERT_TRUE(pumpUntil([&] { return notesServed(); }, 30s));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return line->isVisible(); }, 30s));
            EXPECT_EQ(line->text(), QString::fromStdString(graph_->localizer()->string(
                                        "update.release.notes.unreachable")));
        }
        pumpUntil([] { return false; }, 1500ms);  // the page settles and paints
        EXPECT_EQ(web->isVisible(), reached);
        EXPECT_EQ(line->isVisible(), !reached);
        grabWindow(reached ? "update-notes-served" : "update-notes-unreachable");
    }
};

TEST_P(ReleaseNotesE2E, TheProvidersOwnNotesShow) {
    check("", true);
}

TEST_P(ReleaseNotesE2E, NotesThatCannotBeReachedShowOurLine) {
    check("http://127.0.0.1:9/notes", false);
}

// The application settings page shows the update window's own download: after "Remind me
// later" the download goes on and its area there cancels it. A network loss during a download,
// with the page and the window both alive, says "interrupted" once.
TEST_P(UpdateAppE2E, TheSettingsPageShowsCancelsAndLosesTheOneDownload) {
    holdThePackageBack();
    auto* view = startAndInstall("valid");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return graph_->networking()->runningDownloads().size() == 1; }));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("remindMeLaterButton")),
                      Qt::LeftButton);
    QWidget* page = openApplicationSettings();
    ASSERT_NE(page, nullptr);
    auto* area = page->findChild<QWidget*>(QStringLiteral("downloadingRow"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return area->isVisible(); }));
    grabWindow("settings-app-downloading");
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("cancelClicked")),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil(
        [&] { return !area->isVisible() && graph_->networking()->runningDownloads().empty(); }));
    grabWindow("settings-app-download-cancelled");
    EXPECT_FALSE(graph_->makePreferences()->isInstallNow());
    EXPECT_FALSE(fs::exists(package()));

    // The page's own check brings the window back; Install, then the network goes.
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("startDownload")),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return view->isVisible(); }, 30s));
    clickInstall(*view);
    ASSERT_TRUE(pumpUntil([&] { return graph_->networking()->runningDownloads().size() == 1; }));
    platform::NotificationCenter::defaultCenter().post("NetworkReachabilityChangedNotification",
                                                       nlohmann::json{{"reachable", false}});
    QWidget* alert = alertTitled("no.internet");
    ASSERT_NE(alert, nullptr);
    pumpUntil([] { return false; }, 500ms);  // a second alert would be up by now
    EXPECT_EQ(alertsTitled("no.internet"), 1);
    EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alertInformative"))->text(),
              QString::fromStdString(graph_->localizer()->string("download.interrupted")));
    grabWindow("update-download-interrupted");
    alert->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    ASSERT_TRUE(pumpUntil([&] { return graph_->networking()->runningDownloads().empty(); }));
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("installNowButton"))->isVisible());
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(quits_, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateAppE2E, ::testing::Values("en", "pl"));
INSTANTIATE_TEST_SUITE_P(Languages, ReleaseNotesE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
