/*
 * Runs the real launcher binary as a separate process against the session bus and judges it by its
 * exit code and by a marker file. Each test gets its own temporary folder with a copy of the
 * launcher, and a stub application beside it where one is needed. The test process plays the other
 * side: it holds the application's bus name or posts the notices the launcher waits for.
 */
#include "platform/qt/qt_distributed_notification_center.h"
#include "running_app.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qox::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::testing::RunningApp;

constexpr const char* kApp = "com.qox.vpn.mac";

// The launcher binary copied into a folder of its own, beside a stub application or none.
class LauncherE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus";
        // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards
        // it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qox-launcher-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::copy_file(QOX_LAUNCHER_BINARY, launcher());
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string launcher() const { return (dir_ / "QoxVPNLauncher").string(); }
    fs::path marker() const { return dir_ / "started"; }
    void addStubApplication() {
        const auto stub = dir_ / "QoxVPN";
        // The script finds its own folder through $0 and creates the file that marker() names. The
        // stream is a temporary, so the file is closed before its permissions change and before
        // anything runs it.
        std::ofstream(stub) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
        fs::permissions(stub, fs::perms::owner_all);
    }
    // Pumps the bus while waiting; the time-out only stops a broken test.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The condition is tested ahead of the deadline, so one that already holds succeeds
        // whatever the time-out.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    fs::path dir_;
};

TEST_F(LauncherE2E, ExitsAtOnceBesideARunningApplication) {
    addStubApplication();
    auto bus = QDBusConnection::sessionBus();
    // Owning the application's name on the bus is enough to look like a running application; no
    // second process is needed.
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(kApp)));
    RunningApp launcherProcess(launcher().c_str());
    const int status = launcherProcess.wait(20s);
    // The name belongs to this process, so it is given back before the checks; a later test would
    // otherwise find the application running.
    bus.unregisterService(QString::fromLatin1(kApp));
    EXPECT_EQ(status, 0) << launcherProcess.output();
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(LauncherE2E, StartsTheApplicationAndQuitsOnItsNoticeOnly) {
    addStubApplication();
    platform::QtDistributedNotificationCenter center;
    RunningApp launcherProcess(launcher().c_str());
    ASSERT_TRUE(waitFor([&] { return fs::exists(marker()); }, 20s)) << launcherProcess.output();
    // Wait until the launcher holds its name: its observer is in place by then.
    ASSERT_TRUE(waitFor(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("com.qox.vpn.mac.launcher"));
        },
        20s));

    center.post("killQoxVPNLauncher", "com.other.app");
    // A result of -1 means the process was still running when the second was over.
    EXPECT_EQ(launcherProcess.wait(1s), -1) << "quit on another application's notice";
    center.post("killQoxVPNLauncher", kApp);
    EXPECT_EQ(launcherProcess.wait(20s), 0) << launcherProcess.output();
}

TEST_F(LauncherE2E, EndsNonZeroWhenTheApplicationCannotStart) {
    // No stub was added, so there is nothing beside the launcher to start.
    RunningApp launcherProcess(launcher().c_str());
    EXPECT_EQ(launcherProcess.wait(20s), 1) << launcherProcess.output();
}

}  // namespace
}  // namespace qox::launcher
