#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/deployment_config.h"
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace {

// Starts the real application offscreen and reads its standard output.
class RunningApp {
  public:
    RunningApp() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int pipeFds[2];
        // Standard output and standard error both reach the test.
        if (::pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char* argv[] = {const_cast<char*>(QOX_APP_BINARY), nullptr};
        if (posix_spawn(&pid_, QOX_APP_BINARY, &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~RunningApp() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool started() const { return pid_ > 0; }

    // Reads standard output until `text` shows or the time-out passes.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[512];
            auto count = ::read(out_, buffer, sizeof buffer);
            if (count <= 0) {
                return output_.find(text) != std::string::npos;
            }
            output_.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    // Waits for the process to end by itself; returns its exit status or -1.
    int wait(std::chrono::seconds timeout) { return terminate(0, timeout); }

    // Sends the signal and returns the exit status, or -1 when it did not exit in time.
    int terminate(int signal, std::chrono::seconds timeout) {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20000);
        }
        return -1;
    }

    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// A complete deployment file with placeholder values, in a folder of the test's own.
class AppSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qox-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QOXVPN_CONFIG");
        std::filesystem::remove_all(dir_);
    }

    // A well-formed deployment pointing at a loopback port nothing listens on.
    std::string writeConfig(const std::string& leaveOut = {}) {
        static const auto secrets = qox::provider::ProviderSecrets::generate().value();
        qox::provider::DeploymentConfigWriter writer;
        writer.port = 1;
        nlohmann::json values = writer.build(secrets);
        values.erase(leaveOut);
        auto path = (dir_ / "deployment.json").string();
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
    ASSERT_TRUE(app.waitForOutput("Main window shown.", std::chrono::seconds(30))) << app.output();
    EXPECT_EQ(app.terminate(SIGTERM, std::chrono::seconds(15)), 0) << app.output();
}

TEST_F(AppSmoke, RefusesToStartWithoutItsDeploymentValues) {
    struct Case {
        std::string leaveOut;
        std::string named;
    };
    for (const auto& c : {Case{"aes_gcm_key_hex", "aes_gcm_key_hex"}, Case{"*", "not found"}}) {
        if (c.leaveOut == "*") {
            ::setenv("QOXVPN_CONFIG", (dir_ / "absent.json").c_str(), 1);
        } else {
            writeConfig(c.leaveOut);
        }
        RunningApp app;
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.wait(std::chrono::seconds(30)), 2) << app.output();
        EXPECT_TRUE(app.waitForOutput(c.named, std::chrono::seconds(5))) << app.output();
        EXPECT_EQ(app.output().find("Main window shown."), std::string::npos);
    }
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
    const auto valueEnd = plist.find("</integer>", key) + std::string("</integer>").size();
    plist.erase(key, valueEnd - key);
    std::ofstream(resources / "Info.plist") << plist;
    std::filesystem::create_directory_symlink(std::string(QOX_RESOURCES_DIR) + "/en.lproj",
                                              resources / "en.lproj");
    ::setenv("QOXVPN_RESOURCES", resources.c_str(), 1);

    RunningApp app;
    ASSERT_TRUE(app.started());
    const int status = app.wait(std::chrono::seconds(30));
    ::unsetenv("QOXVPN_RESOURCES");
    EXPECT_EQ(status, 3) << app.output();
    EXPECT_TRUE(app.waitForOutput("Data Store Version", std::chrono::seconds(5))) << app.output();
    // Nothing was stored: no version read as 0, no defaults file at all.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "QoxVPN" / "defaults.json"));
}

}  // namespace
