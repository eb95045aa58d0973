/*
 * Checks notifications sent between processes over the D-Bus session bus. A post goes out on the
 * bus and comes back to observers of exactly that name, on other connections and on the sender's
 * own, so the receiving side needs a running event loop. Without a bus the center must still be
 * usable: it logs and does nothing. The last test starts the test program again with an
 * environment that names no bus, because the default session connection is shared by the whole
 * process.
 */
#include "platform/qt/qt_distributed_notification_center.h"
#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace qox::platform {
namespace {

using Received = std::vector<std::pair<std::string, std::string>>;

// Tests run under dbus-run-session: the session bus is a private one.
TEST(QtDistributedNotificationCenterTest, PostsReachObserversOnOtherConnectionsAndTheSender) {
    // Signals are delivered through Qt's event loop, so an application object has to exist before
    // the bus is used.
    testing::application();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "no session bus; run the tests under dbus-run-session";
    // A second, separate connection stands for another process on the same session.
    auto launcherBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "qox-test-launcher");
    ASSERT_TRUE(launcherBus.isConnected());
    // Other test processes may share the bus: a name of our own keeps their posts out.
    const std::string name =
        "killQoxVPNLauncher." + std::to_string(QCoreApplication::applicationPid());
    {
        // The inner scope destroys both centers before the launcher's connection is closed by name
        // below.
        QtDistributedNotificationCenter app;
        QtDistributedNotificationCenter launcher(launcherBus);
        ASSERT_TRUE(app.isConnected());
        ASSERT_TRUE(launcher.isConnected());

        Received atLauncher;
        Received atApp;
        auto record = [](Received& into) {
            return [&into](const std::string& n, const std::string& o) { into.emplace_back(n, o); };
        };
        // Registered for the same name as the next observer and removed before the post. If
        // removal failed, a "removed" entry would show up in atLauncher.
        auto removed = launcher.addObserver(
            name, [&](auto&, auto&) { atLauncher.emplace_back("removed", ""); });
        launcher.addObserver(name, record(atLauncher));
        // The posted name is a prefix of this one, so matching by prefix would add a second entry
        // to atLauncher.
        launcher.addObserver(name + ".other", record(atLauncher));
        app.addObserver(name, record(atApp));
        launcher.removeObserver(removed);

        app.post(name, "com.qox.vpn.mac");
        ASSERT_TRUE(
            testing::processEventsUntil([&] { return !atLauncher.empty() && !atApp.empty(); }));
        // Comparing whole lists checks the count as well: the launcher hears the post once,
        // through its one remaining observer.
        EXPECT_EQ(atLauncher, (Received{{name, "com.qox.vpn.mac"}}));
        // The sender also hears its own post once, not once locally and again from the bus.
        EXPECT_EQ(atApp, (Received{{name, "com.qox.vpn.mac"}}));
    }
    QDBusConnection::disconnectFromBus("qox-test-launcher");
}

TEST(QtDistributedNotificationCenterTest, WithoutABusEveryCallIsALoggedNoOp) {
    testing::application();
    // The socket path does not exist, so this gives a connection object that is valid to pass
    // around but not connected.
    auto noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qox-bus"),
                                               "qox-test-no-bus");
    ASSERT_FALSE(noBus.isConnected());

    ::testing::internal::CaptureStdout();
    {
        QtDistributedNotificationCenter center(noBus);
        EXPECT_FALSE(center.isConnected());
        bool called = false;
        // A token comes back even without a bus, and removeObserver() has to accept it, so callers
        // need no special case.
        auto token = center.addObserver("killQoxVPNLauncher", [&](auto&, auto&) { called = true; });
        center.post("killQoxVPNLauncher", "com.qox.vpn.mac");
        center.removeObserver(token);
        EXPECT_FALSE(called);
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The exact text shows that observing and posting log one line each, while creating the center
    // and removing an observer log nothing.
    EXPECT_EQ(output,
              "[DistributedNotificationCenter] No D-Bus session bus; not observing "
              "\"killQoxVPNLauncher\".\n"
              "[DistributedNotificationCenter] No D-Bus session bus; not posting "
              "\"killQoxVPNLauncher\".\n");
    QDBusConnection::disconnectFromBus("qox-test-no-bus");
}

// The default center reaches for the session bus; in a session without one it must come up
// and stay quiet. Runs itself again in a child whose environment names no bus.
TEST(QtDistributedNotificationCenterTest, DefaultCenterInASessionWithoutABusDoesNotCrash) {
    testing::application();
    // The child process takes this branch and returns, which also keeps it from starting a child
    // of its own.
    if (std::getenv("QOX_NO_BUS_CHILD") != nullptr) {
        QtDistributedNotificationCenter center;
        EXPECT_FALSE(center.isConnected());
        center.post("killQoxVPNLauncher", "com.qox.vpn.mac");
        return;
    }
    QTemporaryDir runtimeDir;  // an empty runtime dir: no $XDG_RUNTIME_DIR/bus to fall back on
    ASSERT_TRUE(runtimeDir.isValid());
    // The rest of the environment is kept, so the child runs under the same conditions apart from
    // the bus.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("DISPLAY");  // no X11 autolaunch either
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    environment.insert("QOX_NO_BUS_CHILD", "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    // The link /proc/self/exe leads to the running test program whatever its path, and the filter
    // limits the child to this one test.
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=QtDistributedNotificationCenterTest."
                                "DefaultCenterInASessionWithoutABusDoesNotCrash")});
    // The limit is in milliseconds, so a child that hangs fails the test after one minute.
    ASSERT_TRUE(child.waitForFinished(60000));
    const auto output = child.readAllStandardOutput().toStdString();
    // A crash shows up as the exit status; a failed expectation in the child shows up as a nonzero
    // exit code.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Proves that the child really took its branch: a filter that matched no test could also end
    // with exit code 0.
    EXPECT_NE(output.find("[DistributedNotificationCenter] No D-Bus session bus; not posting "
                          "\"killQoxVPNLauncher\"."),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace qox::platform
