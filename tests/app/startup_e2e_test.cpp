#include "provider/provider_server.h"
#include "real_app_home.h"
#include "running_app.h"
#include "verified_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunningApp;

// The real application against the stand-in provider, in a temporary XDG home, on the
// session bus the test runs under (a private one in CI).
class StartupE2E : public testing::RealAppHome {
  protected:
    void SetUp() override { makeHome("startup-e2e"); }

    void announce(const nlohmann::json& update) {
        auto client = provider::testing::verifiedClient(*server_);
        auto reply = client->Post("/__control/update", update.dump(), "application/json");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    fs::path autostartEntry() const {
        return dir_ / "config" / "autostart" / "com.qox.vpn.mac.launcher.desktop";
    }
};

TEST_F(StartupE2E, SplashHandsOverToTheSignedOutTabAndTheLoginItemIsRegistered) {
    RunningApp app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("Showing LoginViewController.", 30s)) << app.output();
    ASSERT_TRUE(app.waitForOutput("Handed over to the initial screen.", 30s)) << app.output();
    std::ifstream entry(autostartEntry());
    std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("QoxVPNLauncher"), std::string::npos) << text;
    EXPECT_EQ(app.terminate(SIGTERM, 15s), 0) << app.output();
}

TEST_F(StartupE2E, ANewerAnnouncedVersionShowsTheUpdateTab) {
    announce({{"version", "99.0.0"}, {"release_note_url", "https://notes.qox.test/99"}});
    RunningApp app;
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(app.waitForOutput("Showing UpdateViewController.", 30s)) << app.output();
    EXPECT_EQ(app.terminate(SIGTERM, 15s), 0) << app.output();
}

TEST_F(StartupE2E, TheAutostartEntryFollowsLaunchAtLogin) {
    {
        RunningApp app;
        ASSERT_TRUE(app.waitForOutput("applicationDidFinishLaunching", 30s)) << app.output();
        ASSERT_TRUE(app.waitForOutput("Showing LoginViewController.", 30s)) << app.output();
        EXPECT_EQ(app.terminate(SIGTERM, 15s), 0);
    }
    ASSERT_TRUE(fs::exists(autostartEntry()));

    // Signed out, the per-account keys have no user name before the dot.
    const auto defaultsPath = dir_ / "config" / "QoxVPN" / "defaults.json";
    std::ifstream in(defaultsPath);
    auto defaults = nlohmann::json::parse(in);
    in.close();
    defaults[".launchOnStartUp"] = false;
    std::ofstream(defaultsPath) << defaults.dump();
    {
        RunningApp app;
        ASSERT_TRUE(app.waitForOutput("Showing LoginViewController.", 30s)) << app.output();
        EXPECT_EQ(app.terminate(SIGTERM, 15s), 0);
    }
    EXPECT_FALSE(fs::exists(autostartEntry()));
}

TEST_F(StartupE2E, ASecondStartHandsItsSignInRedirectToTheRunningInstanceAndEnds) {
    RunningApp app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("Main window shown.", 30s)) << app.output();

    const std::string redirect = "b2bqoxvpn://" +
                                 server_->deploymentConfig()["apps_host"].get<std::string>() +
                                 "/callback?state=secret-state&code=secret-code";
    RunningApp second({redirect});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(15s), 0) << second.output();
    EXPECT_EQ(second.output().find("Main window shown."), std::string::npos) << second.output();
    EXPECT_TRUE(app.waitForOutput("A sign-in redirect arrived from another start.", 15s))
        << app.output();
    // The address's code and state reach no log.
    EXPECT_EQ(app.output().find("secret-"), std::string::npos) << app.output();
    EXPECT_EQ(app.terminate(SIGTERM, 15s), 0) << app.output();
}

// One instance owns the tunnel and the stores: a plain second start shows the first one's
// window and ends.
TEST_F(StartupE2E, APlainSecondStartShowsTheRunningWindowAndEnds) {
    RunningApp app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("Main window shown.", 30s)) << app.output();
    RunningApp second;
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(15s), 0) << second.output();
    EXPECT_EQ(second.output().find("Main window shown."), std::string::npos) << second.output();
    EXPECT_TRUE(app.waitForOutput("Another start asked for the window", 15s)) << app.output();
    EXPECT_EQ(app.terminate(SIGTERM, 15s), 0) << app.output();
}

// A plain run writes warnings and errors only; the verbose switch the README names brings the
// info lines back.
TEST_F(StartupE2E, APlainRunLogsWarningsAndErrorsOnly) {
    struct Case {
        RunningApp::Logging logging;
        bool infoLines;
    };
    ::setenv("QT_MESSAGE_PATTERN", "%{type}|%{message}", 1);
    for (const auto& c :
         {Case{RunningApp::Logging::Plain, false}, Case{RunningApp::Logging::Verbose, true}}) {
        fs::remove(autostartEntry());
        RunningApp app({}, c.logging);
        ASSERT_TRUE(app.started());
        // The launch sequence has run once it has registered the login item.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(autostartEntry()) && !app.outputClosed() &&
               std::chrono::steady_clock::now() < deadline) {
            app.waitForOutput(std::string(1, '\0'), 1s);
        }
        ASSERT_TRUE(fs::exists(autostartEntry())) << app.output();
        EXPECT_EQ(app.terminate(SIGTERM, 15s), 0) << app.output();
        const auto& output = app.readToEnd(5s);
        EXPECT_EQ(output.find("info|") != std::string::npos, c.infoLines) << output;
        EXPECT_EQ(output.find("info|[AppDelegate] Main window shown.") != std::string::npos,
                  c.infoLines)
            << output;
        EXPECT_EQ(output.find("debug|"), std::string::npos) << output;
        if (c.infoLines) continue;
        // Every line went through a logging category as a warning or an error: nothing was
        // written past them straight to the terminal.
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            EXPECT_TRUE(line.starts_with("warning|") || line.starts_with("critical|") ||
                        line.starts_with("fatal|"))
                << line;
        }
    }
    ::unsetenv("QT_MESSAGE_PATTERN");
}

}  // namespace
}  // namespace qox::app
