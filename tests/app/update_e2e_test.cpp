// The update as a user meets it in the running app: the graph and wiring as main() builds them
// against the stand-in provider, the start-up's check opening the update tab, Install clicked,
// and the desktop's opener (a recorder on PATH) handed the verified package, or nothing.
#include "app/app_wiring.h"
#include "core/bundle_configuration.h"
#include "core/language_manager.h"
#include "event_pump.h"
#include "pacing_timers.h"
#include "provider/account_api.h"
#include "provider/account_state.h"
#include "provider/provider_server.h"
#include "ui/account/web_sign_in.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/settings/update_view_controller.h"
#include "verified_client.h"
#include "xdg_home.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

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

void writeScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

template <typename T>
T* findScreen(QWidget& root) {
    for (auto* child : root.findChildren<QWidget*>()) {
        if (auto* screen = dynamic_cast<T*>(child)) return screen;
    }
    return nullptr;
}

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
        writeScript(dir_ / "bin" / "xdg-mime", "echo recorder.desktop");

        provider::ProviderOptions options;
        options.stateDir = (dir_ / "provider").string();
        server_ = std::make_unique<provider::ProviderServer>(options);
        state_ =
            std::make_unique<provider::AccountState>([this] { return server_->tokens().now(); });
        state_->seedDemo("demo-pass-1");
        provider::registerAccountApi(*server_, *state_);
        ASSERT_TRUE(server_->start().ok());
    }
    void TearDown() override {
        server_->stop();
        app::testing::removeTestHome(dir_);
    }

    fs::path opened() const { return dir_ / "opened.txt"; }

    // The provider announces 99.0.0 signed as `mode` says; the app starts in the test's
    // language and its start-up check opens the update tab, where Install is clicked.
    settings::UpdateViewController* startAndInstall(const std::string& mode,
                                                    const std::string& fileName = "") {
        auto update = state_->update();
        update.version = "99.0.0";
        update.packageFileName = fileName;
        update.packageSize = 4 * 1024 * 1024;
        update.signature = mode;
        state_->setUpdate(update);
        auto bundle = core::BundleConfiguration::load(platform::Bundle(QOX_RESOURCES_DIR));
        EXPECT_TRUE(bundle.ok());
        auto built = AppGraph::build(
            std::make_shared<const platform::DeploymentConfig>(server_->deploymentConfig()),
            bundle.value(), QCoreApplication::instance(), [this] { running_->requestQuit(false); });
        EXPECT_TRUE(built.ok());
        graph_ = built.value();
        auto pacing = testing::hurryScreenPacing(*graph_);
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
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("installNowButton")),
                          Qt::LeftButton);
        return view;
    }

    fs::path dataFolder() const { return dir_ / "data" / "QoxVPN"; }
    fs::path package() const { return dataFolder() / "Downloads" / "qoxvpn_99.0.0_amd64.deb"; }

    // The refusal's alert, once it shows.
    QWidget* refusalAlert() const {
        const QString title =
            QString::fromStdString(graph_->localizer()->string("update.verify.failed"));
        QWidget* alert = nullptr;
        pumpUntil(
            [&] {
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

    fs::path dir_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
    std::shared_ptr<AppGraph> graph_;
    AppWiring* running_ = nullptr;
    int quits_ = 0;
};

TEST_P(UpdateAppE2E, AVerifiedPackageGoesToTheDesktopAndTheAppQuits) {
    auto* view = startAndInstall("valid");
    ASSERT_NE(view, nullptr);
    // The opener runs detached: its record may land just after the quit.
    ASSERT_TRUE(pumpUntil([&] { return quits_ == 1 && !readLines(opened()).empty(); }, 30s));
    ASSERT_EQ(readLines(opened()), std::vector<std::string>{"file://" + package().string()});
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

INSTANTIATE_TEST_SUITE_P(Languages, UpdateAppE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
