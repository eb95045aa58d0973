/*
 * Runs the app as a process of its own and judges it by its exit status and its output. The
 * fixture gives each test a private folder, and writeConfig puts a deployment file there and
 * points QOXVPN_CONFIG at it. Whatever a test changes in files or environment has to be in place
 * before RunningApp is constructed, because the child takes its environment at the start. A normal
 * run ends with 0 after SIGTERM, the refused deployment files and the lone executable with 2, and
 * the incomplete Info.plist with 3.
 */
#include "platform/deployment_config.h"
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"
#include "running_app.h"
#include "xdg_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using qox::app::testing::RunningApp;

// A complete deployment file with placeholder values, in a folder of the test's own.
class AppSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs of this binary apart, and the test name keeps tests
        // within one run apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("qox-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // A runtime folder of its own too: tests running side by side would otherwise share
        // one single-instance socket, and a start would hand itself over to another test's app.
        qox::app::testing::useXdgHomeIn(dir_);
    }
    void TearDown() override {
        ::unsetenv("QOXVPN_CONFIG");
        std::filesystem::remove_all(dir_);
    }

    // A well-formed deployment pointing at a loopback port nothing listens on.
    std::string writeConfig(const std::string& leaveOut = {}) {
        // Generated once per test process and reused by later calls, so the files differ only in
        // what a test changes.
        static const auto secrets = qox::provider::ProviderSecrets::generate().value();
        qox::provider::DeploymentConfigWriter writer;
        writer.port = 1;
        nlohmann::json values = writer.build(secrets);
        // Erasing a key the object does not hold changes nothing, so the default argument leaves
        // the file complete.
        values.erase(leaveOut);
        auto path = (dir_ / "deployment.json").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path) << values.dump();
        ::setenv("QOXVPN_CONFIG", path.c_str(), 1);
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(AppSmoke, ComesUpAndQuitsCleanlyOnSigterm) {
    writeConfig();
    RunningApp app;
    ASSERT_TRUE(app.started());
    // The signal is sent only after the window is reported, so it meets a running app and not one
    // still starting.
    ASSERT_TRUE(app.waitForOutput("Main window shown.", std::chrono::seconds(30))) << app.output();
    EXPECT_EQ(app.terminate(SIGTERM, std::chrono::seconds(15)), 0) << app.output();
}

TEST_F(AppSmoke, RefusesToStartWithoutItsDeploymentValues) {
    struct Case {
        std::string leaveOut;
        std::string named;
        // Rows without a spoil step get this no-op, since calling an empty std::function would
        // throw.
        std::function<void(const std::string& path)> spoil = [](const std::string&) {};
    };
    const Case cases[] = {
        {"aes_gcm_key_hex", "aes_gcm_key_hex"},
        {"*", "not found"},
        // Another user could have written it: nothing from it is used.
        {"", "chmod go-w", [](const std::string& path) { ::chmod(path.c_str(), 0666); }},
        // Tokens in the clear to another machine.
        {"", "api.example.test",
         [](const std::string& path) {
             auto values = nlohmann::json::parse(std::ifstream(path));
             values["api_host"] = "api.example.test";
             values["scheme"] = "http";
             std::ofstream(path) << values.dump();
         }},
    };
    for (const auto& c : cases) {
        // Truncating an existing file keeps its mode. Without the removal, the 0666 set by the
        // third row would carry over to the fourth, which could then be refused for its
        // permissions instead of its host.
        std::filesystem::remove(dir_ / "deployment.json");  // each row starts from a fresh file
        // The asterisk is a marker, not a key: no file is written and the variable names a path
        // that does not exist.
        if (c.leaveOut == "*") {
            ::setenv("QOXVPN_CONFIG", (dir_ / "absent.json").c_str(), 1);
        } else {
            c.spoil(writeConfig(c.leaveOut));
        }
        RunningApp app;
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.wait(std::chrono::seconds(30)), 2) << app.output();
        EXPECT_TRUE(app.waitForOutput(c.named, std::chrono::seconds(5))) << app.output();
        EXPECT_EQ(app.output().find("Main window shown."), std::string::npos);
    }
}

TEST_F(AppSmoke, AnExecutableWithoutItsApplicationModuleSaysSoAndEnds) {
    writeConfig();
    const auto bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    // Only the executable is copied, so nothing that normally sits beside it is found next to the
    // copy.
    std::filesystem::copy_file(QOX_APP_BINARY, bin / "QoxVPN");
    const std::string binary = (bin / "QoxVPN").string();
    RunningApp app(binary.c_str());
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 2) << app.output();
    EXPECT_TRUE(
        app.waitForOutput("the application module cannot be loaded", std::chrono::seconds(5)))
        << app.output();
    EXPECT_EQ(app.output().find("Main window shown."), std::string::npos);
}

TEST_F(AppSmoke, AMissingInfoPlistKeyStopsTheAppBeforeAnyStoreIsWritten) {
    writeConfig();
    // Resources whose Info.plist lacks "Data Store Version".
    const auto resources = dir_ / "resources";
    std::filesystem::create_directories(resources);
    std::ifstream source(std::string(QOX_RESOURCES_DIR) + "/Info.plist");
    std::string plist((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const auto key = plist.find("<key>Data Store Version</key>");
    ASSERT_NE(key, std::string::npos);
    // The end is taken past the closing tag so that key and value go together: with the key at 100
    // and the tag at 150, valueEnd is 160 and 60 characters are erased. Removing the key alone
    // would leave a value without a key.
    const auto valueEnd = plist.find("</integer>", key) + std::string("</integer>").size();
    plist.erase(key, valueEnd - key);
    std::ofstream(resources / "Info.plist") << plist;
    // A link is enough here, and remove_all in TearDown deletes the link without following it into
    // the real resources.
    std::filesystem::create_directory_symlink(std::string(QOX_RESOURCES_DIR) + "/en.lproj",
                                              resources / "en.lproj");
    ::setenv("QOXVPN_RESOURCES", resources.c_str(), 1);

    RunningApp app;
    ASSERT_TRUE(app.started());
    // Once the child has ended, the override can be cleared. TearDown resets only QOXVPN_CONFIG,
    // so a later test in this process would otherwise inherit these resources.
    const int status = app.wait(std::chrono::seconds(30));
    ::unsetenv("QOXVPN_RESOURCES");
    EXPECT_EQ(status, 3) << app.output();
    EXPECT_TRUE(app.waitForOutput("Data Store Version", std::chrono::seconds(5))) << app.output();
    // Nothing was stored: no version read as 0, no defaults file at all.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "QoxVPN" / "defaults.json"));
}

}  // namespace
