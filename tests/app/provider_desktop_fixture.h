#pragma once

// What the app-level flows share: the stand-in provider over HTTPS with the demo account and a
// server inventory, the test's own XDG home, a desktop whose opener is a recorder on PATH, and the
// real app wired in this process, signed in through the browser as a user does it (the test plays
// the browser; the redirect comes back through a second start of the real executable).
#include "app/app_wiring.h"
#include "catalogue/server.h"
#include "core/bundle_configuration.h"
#include "core/core_data_service.h"
#include "core/language_manager.h"
#include "core/localizer.h"
#include "demo_account_provider.h"
#include "event_pump.h"
#include "find_screen.h"
#include "pacing_timers.h"
#include "provider/account_state.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "recorded_launches.h"
#include "script_file.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "sign_in_page.h"
#include "ui/account/login_view_controller.h"
#include "ui/account/web_sign_in.h"
#include "ui/dashboard/main_window.h"
#include "ui/kit/window_registry.h"
#include "xdg_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::app::testing {

inline constexpr const char* kDemoPassword = "demo-pass-1";

// Web views may be made by any flow: the sign-in scheme is known before the application object,
// and so before any of them.
inline const bool signInSchemeRegistered = [] {
    ui::account::registerSignInScheme();
    return true;
}();

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using qox::testing::writeScript;

// `Base` is ::testing::Test, or a parameterised test for the flows run per language.
template <typename Base = ::testing::Test>
class ProviderDesktopFixture : public Base {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "qox-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        useXdgHomeIn(dir_);
        fs::create_directories(dir_ / "bin");
        const std::string path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        useDesktop(true);

        makeDemoAccountProvider(dir_ / "provider", kDemoPassword, server_, state_);
        inventory_ = std::make_shared<provider::InventoryService>(
            provider::generateInventory(inventoryShape_));
        provider::registerInventoryRoutes(*server_, inventory_);
        auto started = server_->start();
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription;
    }
    void TearDown() override {
        server_->stop();
        removeTestHome(dir_);
    }

    std::filesystem::path opened() const { return dir_ / "opened.txt"; }

    // The desktop's opener records the pages it is asked to open; with a browser, the desktop
    // names a default one (its entry installed for web links, and xdg-mime's answer). The app's
    // registration as the handler of its sign-in links is kept by xdg-mime, in the user's
    // mimeapps.list as the real one keeps it; `handlerQuery` is its answer to the question which
    // application that is.
    void useDesktop(bool withBrowser, const std::string& handlerQuery = "") {
        const auto browserEntry = dir_ / "data" / "applications" / "recorder.desktop";
        if (withBrowser) {
            std::filesystem::create_directories(browserEntry.parent_path());
            std::ofstream(browserEntry)
                << "[Desktop Entry]\nType=Application\nName=Recorder\n"
                   "Exec=xdg-open %u\n"
                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        } else {
            std::filesystem::remove(browserEntry);
        }
        const std::string handler = (dir_ / "scheme-handler").string();
        writeScript(dir_ / "bin" / "xdg-mime",
                    "case \"$1 $3\" in\n"
                    "  'default x-scheme-handler/b2bqoxvpn') echo \"$2\" > '" +
                        handler +
                        "'\n"
                        "    mkdir -p \"$XDG_CONFIG_HOME\"\n"
                        "    printf '[Default Applications]\\n%s=%s\\n' \"$3\" \"$2\""
                        " > \"$XDG_CONFIG_HOME/mimeapps.list\" ;;\n"
                        "  'query x-scheme-handler/b2bqoxvpn') " +
                        (handlerQuery.empty() ? "cat '" + handler + "'" : handlerQuery) +
                        " ;;\n"
                        "  *) " +
                        (withBrowser ? "echo recorder.desktop" : "true") +
                        " ;;\n"
                        "esac");
        writeScript(dir_ / "bin" / "xdg-open", "echo \"$1\" >> '" + opened().string() + "'");
    }

    // The process-wide stores are made afresh over this test's home: an earlier test's app in
    // this process made them over its own.
    static void forgetSharedStores() {
        platform::UserDefaults::setStandard(nullptr);
        core::Localizer::setShared(nullptr);
        core::CoreDataService::setShared(nullptr);
        core::LanguageManager::setShared(nullptr);
    }

    // The graph built as main() builds it, over the stores as their files hold them.
    void buildGraph() {
        forgetSharedStores();
        auto bundle = core::BundleConfiguration::load(platform::Bundle(QOX_RESOURCES_DIR));
        ASSERT_TRUE(bundle.ok());
        nlohmann::json deployment = server_->deploymentConfig();
        deployment.update(deploymentOverrides_);
        auto built = buildPaced(
            std::make_shared<const platform::DeploymentConfig>(deployment), bundle.value(),
            [this] { running_->requestQuit(false); }, nullptr, pacing_, desktop_);
        ASSERT_TRUE(built.ok()) << built.error().localizedDescription;
        graph_ = built.value();
    }

    // Like main(), the running app outlives the test: the SDK's threads may still answer.
    void wireApp() {
        running_ = new AppWiring(graph_, {[] { return true; },
                                          [this] {
                                              ++quits_;
                                              QApplication::quit();
                                          }});
    }

    // The app with its real wiring (in `language` when one is given), up to the sign-in
    // screen's revealed button.
    void startApp(const std::optional<std::string>& language = std::nullopt) {
        buildGraph();
        if (::testing::Test::HasFatalFailure()) return;
        if (language) {
            (void)graph_->defaults()->set(core::LanguageManager::kPreferredLanguageCodeKey,
                                          *language);
            ASSERT_TRUE(graph_->localizer()->setLanguage(*language));
        }
        wireApp();
        running_->receiveSignInRedirects({QOX_APP_BINARY});
        running_->start();
        ASSERT_TRUE(pumpUntil([&] {
            login_ = findScreen<ui::account::LoginViewController>(window());
            return login_ && login_->isVisible() && login_->loginView()->isVisible() &&
                   login_->signInButton()->isEnabled();
        }));
        pacing_->stopHurrying();
    }

    // The app quit and started again over the same home: the stores are read back from their
    // files. The first one's window leaves the screen as a quit takes it; its graph lives on
    // unseen, as the running app outlives every test.
    void restart() {
        window().hide();
        kit::WindowRegistry::shared().remove(&window());
        buildGraph();
        if (::testing::Test::HasFatalFailure()) return;
        wireApp();
        running_->start();
    }

    // The app signed in through the browser, on the dashboard with a recommended location; the
    // opener's record starts empty. A first sign-in may open on the test group's first tab: the
    // user goes home.
    void startSignedIn(const std::optional<std::string>& language = std::nullopt) {
        startApp(language);
        if (::testing::Test::HasFatalFailure()) return;
        signIn();
    }

    // From the sign-in screen (`login_`) through the browser to the dashboard, as
    // startSignedIn() arrives there.
    void signIn() {
        using namespace std::chrono_literals;
        // A first sign-in lands on the dashboard or, for a drawn half of the accounts, on the
        // locations (the app-main model's tests cover the draw). Drawn here, a landing late after
        // going home would undo it, and the home page's return would ask for the profile again.
        const auto demo = state_->userByLogin(provider::AccountState::kDemoLogin);
        ASSERT_TRUE(demo);
        for (const auto& account : demo->vpnAccounts) {
            (void)graph_->defaults()->set(account.username + ".userTestGroup",
                                          core::PreservedPreferences::rawValue(
                                              core::PreservedPreferences::TestGroup::GroupA));
        }
        login_->signInButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return !readLines(opened()).empty(); }, 20s));
        ASSERT_EQ(secondStart(browse(readLines(opened()).front())), 0);
        std::filesystem::remove(opened());
        ASSERT_TRUE(pumpUntil([&] { return firstSignInLanded(); }));
        ASSERT_NO_FATAL_FAILURE(goHome());
        ASSERT_TRUE(pumpUntil(
            [&] { return graph_->makeAppPreferences()->recommendedServer<catalogue::Server>(); }));
    }

    // The dashboard's location card shown and ready; the user goes home when another tab is up.
    void goHome() {
        QWidget& root = window();
        ASSERT_TRUE(pumpUntil([&] {
            auto* main = findScreen<dashboard::AppMainViewController>(root);
            if (!main || main->dashboardController()->isFading()) return false;
            if (main->dashboardController()->currentIndex() != 0) {
                root.findChild<QAbstractButton*>(QStringLiteral("tab0"))->click();
                return false;
            }
            card_ = root.findChild<QPushButton*>(QStringLiteral("btnRecommendedLocation"));
            return card_ && card_->isVisible() && card_->isEnabled();
        }));
    }

    // The signed-in account's first landing page chosen: its mark is stored in the same turn.
    bool firstSignInLanded() const {
        const auto user = graph_->makeUser()->vpnUsername();
        return !user.empty() && graph_->defaults()->stringForKey(user + ".firstLogin").has_value();
    }

    // The browser's part: the page, the form with the demo login, the redirect it answers.
    std::string browse(const std::string& url) const {
        return provider::testing::submitSignInPage(
            *server_, url, provider::AccountState::kDemoLogin, kDemoPassword);
    }

    // A second start of the real executable with the address; its exit code, or -1.
    static int secondStart(const std::string& url) {
        using namespace std::chrono_literals;
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(QOX_APP_BINARY), {QString::fromStdString(url)});
        // The running instance is this process: its event loop must turn meanwhile. The second
        // start may wait for its answer up to its own bound, and itself start slowly.
        const bool ended = pumpUntil([&] { return second.state() == QProcess::NotRunning; },
                                     platform::SingleInstanceChannel::kAnswerWait + 30s);
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    QWidget& window() const { return running_->window(); }

    // The alerts on this app's window (an earlier test's app may still raise its own).
    std::vector<QWidget*> alerts() const {
        std::vector<QWidget*> shown;
        for (auto* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QStringLiteral("alertDialog") && widget->isVisible() &&
                widget->parentWidget() && widget->parentWidget()->window() == &window())
                shown.push_back(widget);
        }
        return shown;
    }

    template <typename T>
    T* find(const char* name) const {
        return window().template findChild<T*>(QString::fromLatin1(name));
    }
    int status() const { return graph_->sdk()->sharedManager()->status(); }

    // The events that reached the provider's analytics sink, sent now.
    std::vector<nlohmann::json> sentEvents(const std::string& name) {
        using namespace std::chrono_literals;
        graph_->analytics()->flush();
        std::vector<nlohmann::json> out;
        pumpUntil(
            [&] {
                out.clear();
                for (const auto& batch : server_->analytics().batches()) {
                    if (!batch.is_array()) continue;
                    for (const auto& event : batch) {
                        if (event.value("event", "") == name) out.push_back(event["properties"]);
                    }
                }
                return !out.empty();
            },
            10s);
        return out;
    }

    std::filesystem::path dir_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
    std::shared_ptr<provider::InventoryService> inventory_;
    // Keys of the deployment file that replace the provider's (an SDK helper socket, ...).
    nlohmann::json deploymentOverrides_ = nlohmann::json::object();
    // The provider's server list, set before SetUp().
    provider::InventoryShape inventoryShape_ = provider::InventoryShape::realistic();
    std::shared_ptr<AppGraph> graph_;
    // The start's pacing is hurried (pacing_timers.h).
    std::shared_ptr<PacingTimers> pacing_;
    // The programs the app starts (its relaunch), recorded rather than started.
    std::shared_ptr<RecordedLaunches> desktop_ = std::make_shared<RecordedLaunches>();
    AppWiring* running_ = nullptr;
    int quits_ = 0;  // the times the app ended its event loop
    ui::account::LoginViewController* login_ = nullptr;
    QPushButton* card_ = nullptr;  // the dashboard's location card, once signed in
};

}  // namespace qox::app::testing
