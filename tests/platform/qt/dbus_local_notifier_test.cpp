#include "platform/qt/dbus_local_notifier.h"

#include "../log_capture.h"
#include "dbus_test_service.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

namespace qox::platform {
namespace {

using testing::DBusTestService;
using testing::LogCapture;

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server that hands out ids from 41 upwards and keeps a replaced id.
QDBusMessage notifyReply(const QDBusMessage& call) {
    static uint nextId = 41;
    if (call.member() != "Notify" || call.arguments().size() != 8) {
        return call.createErrorReply(QDBusError::UnknownMethod, "unexpected call");
    }
    uint replaces = call.arguments().at(1).toUInt();
    return call.createReply(replaces != 0 ? replaces : nextId++);
}

TEST(DBusLocalNotifierTest, SecondPostReplacesTheFirst) {
    // The real server name: this is the only test that claims it.
    DBusTestService server(QStringLiteral("org.freedesktop.Notifications"), kPath, notifyReply);
    ASSERT_TRUE(server.isRegistered()) << "tests need a session bus (dbus-run-session)";
    DBusLocalNotifier notifier;
    EXPECT_TRUE(notifier.requestAuthorization());

    ASSERT_TRUE(notifier.post("Connected", "Your connection is secure").ok());
    ASSERT_TRUE(notifier.post("Disconnected", "You are not protected").ok());

    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 2u);
    const auto first = calls[0].arguments();
    EXPECT_EQ(calls[0].interface(), "org.freedesktop.Notifications");
    EXPECT_EQ(first.at(0).toString(), "QoxVPN");
    EXPECT_EQ(first.at(1).toUInt(), 0u);
    EXPECT_EQ(first.at(3).toString(), "Connected");
    EXPECT_EQ(first.at(4).toString(), "Your connection is secure");
    const auto second = calls[1].arguments();
    EXPECT_EQ(second.at(1).toUInt(), 41u);
    EXPECT_EQ(second.at(3).toString(), "Disconnected");
}

TEST(DBusLocalNotifierTest, ServerErrorsAndMalformedRepliesAreErrors) {
    const QString name = testing::uniqueBusName("Notifications");
    bool malformed = false;
    DBusTestService server(name, kPath, [&malformed](const QDBusMessage& call) {
        return malformed ? call.createReply(QStringLiteral("not an id"))
                         : call.createErrorReply(QDBusError::Failed, "server is busy");
    });
    ASSERT_TRUE(server.isRegistered());
    LogCapture log;
    DBusLocalNotifier notifier(QDBusConnection::sessionBus(), name);

    auto refused = notifier.post("t", "b");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, "LocalNotifier");
    malformed = true;
    EXPECT_FALSE(notifier.post("t", "b").ok());
    EXPECT_TRUE(log.contains("[LocalNotifier]"));
}

TEST(DBusLocalNotifierTest, NoServerOrNoBusIsAnErrorAndLogged) {
    LogCapture log;
    DBusLocalNotifier noServer(QDBusConnection::sessionBus(), testing::uniqueBusName("NobodyHome"));
    EXPECT_FALSE(noServer.post("t", "b").ok());
    EXPECT_TRUE(log.contains("[LocalNotifier] Notification not shown"));

    DBusLocalNotifier noBus(testing::noBus());
    EXPECT_FALSE(noBus.post("t", "b").ok());
    EXPECT_TRUE(log.contains("[LocalNotifier] No session bus"));
    EXPECT_TRUE(noBus.requestAuthorization());
}

}  // namespace
}  // namespace qox::platform
