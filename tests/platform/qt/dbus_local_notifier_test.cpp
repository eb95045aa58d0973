/*
 * DBusLocalNotifier posts desktop notifications over D-Bus, and these tests run it against
 * DBusTestService, which records calls and answers them from a worker thread. A post returns
 * before the server has answered, so the tests turn the event loop until the expected call or log
 * line appears. The central rule under test is that one Notify call is in flight at a time: a
 * later post waits for its answer, so that it can replace the notification already shown.
 */
#include "platform/qt/dbus_local_notifier.h"

#include "../log_capture.h"
#include "dbus_test_service.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace qox::platform {
namespace {

using testing::DBusTestService;
using testing::LogCapture;
using testing::processBusEventsUntil;

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server that hands out ids from 41 upwards and keeps a replaced id.
QDBusMessage notifyReply(const QDBusMessage& call) {
    // Static, so the count runs on between calls and between servers that use this handler. The
    // first id given out in the process is 41.
    static uint nextId = 41;
    if (call.member() != "Notify" || call.arguments().size() != 8) {
        return call.createErrorReply(QDBusError::UnknownMethod, "unexpected call");
    }
    // Argument 1 is the id to replace. Zero means a new notification, which takes the next id; any
    // other value is echoed back, so a replacement keeps its id.
    uint replaces = call.arguments().at(1).toUInt();
    return call.createReply(replaces != 0 ? replaces : nextId++);
}

TEST(DBusLocalNotifierTest, SecondPostReplacesTheFirst) {
    // The real server name: this is the only test that claims it.
    DBusTestService server(QStringLiteral("org.freedesktop.Notifications"), kPath, notifyReply);
    ASSERT_TRUE(server.isRegistered()) << "tests need a session bus (dbus-run-session)";
    DBusLocalNotifier notifier;
    EXPECT_TRUE(notifier.requestAuthorization());

    // In quick succession: the second waits for the id the first one gets.
    ASSERT_TRUE(notifier.post("Connected", "Your connection is secure").ok());
    ASSERT_TRUE(notifier.post("Disconnected", "You are not protected").ok());
    ASSERT_TRUE(processBusEventsUntil([&] { return server.calls().size() == 2; }));

    auto calls = server.calls();
    const auto first = calls[0].arguments();
    EXPECT_EQ(calls[0].interface(), "org.freedesktop.Notifications");
    EXPECT_EQ(first.at(0).toString(), "QoxVPN");
    EXPECT_EQ(first.at(1).toUInt(), 0u);
    EXPECT_EQ(first.at(3).toString(), "Connected");
    EXPECT_EQ(first.at(4).toString(), "Your connection is secure");
    const auto second = calls[1].arguments();
    // 41 is the id from the first reply, which shows that the second call was sent only after that
    // reply had been read.
    EXPECT_EQ(second.at(1).toUInt(), 41u);
    EXPECT_EQ(second.at(3).toString(), "Disconnected");
}

TEST(DBusLocalNotifierTest, NotificationsCarryTheSendersIconAndDesktopEntry) {
    // A name of its own keeps this test off the real notification service.
    const QString name = testing::uniqueBusName("Sender");
    DBusTestService server(name, kPath, notifyReply);
    ASSERT_TRUE(server.isRegistered());
    DBusLocalNotifier notifier([] { return QDBusConnection::sessionBus(); }, name,
                               {"QoxVPN", "/opt/qoxvpn/AppLogo.svg", "QoxVPN"});
    ASSERT_TRUE(notifier.post("Connected", "Your connection is secure").ok());
    ASSERT_TRUE(processBusEventsUntil([&] { return server.calls().size() == 1; }));
    const auto arguments = server.calls()[0].arguments();
    EXPECT_EQ(arguments.at(2).toString(), "/opt/qoxvpn/AppLogo.svg");
    // The hints are a nested map, which Qt hands over still marshalled as a QDBusArgument, so a
    // cast is needed before the entries can be read.
    const auto hints = qdbus_cast<QVariantMap>(arguments.at(6));
    EXPECT_EQ(hints.value("desktop-entry").toString(), "QoxVPN");
}

TEST(DBusLocalNotifierTest, RefusalsMalformedRepliesAndAMissingServerAreLogged) {
    struct Case {
        const char* name;
        bool serverUp;
        // Has an effect only when serverUp is true, since otherwise no handler is installed.
        bool malformed;
        const char* line;
    };
    const std::vector<Case> cases{
        {"refused", true, false, "[LocalNotifier] Notification not shown: server is busy"},
        {"malformed", true, true, "[LocalNotifier] Notification server sent a malformed reply"},
        {"no server", false, false, "[LocalNotifier] Notification not shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = testing::uniqueBusName(c.serverUp ? "Notifications" : "NobodyHome");
        // Filled only for the cases with a server, and destroyed at the end of each round so that
        // the name is released.
        std::optional<DBusTestService> server;
        if (c.serverUp) {
            server.emplace(name, kPath, [malformed = c.malformed](const QDBusMessage& call) {
                return malformed ? call.createReply(QStringLiteral("not an id"))
                                 : call.createErrorReply(QDBusError::Failed, "server is busy");
            });
            ASSERT_TRUE(server->isRegistered());
        }
        LogCapture log;
        DBusLocalNotifier notifier([] { return QDBusConnection::sessionBus(); }, name);
        // The answer comes later: the post itself succeeds.
        EXPECT_TRUE(notifier.post("t", "b").ok());
        // The failure shows up only in the log, once the event loop has delivered the answer or
        // the bus's error.
        EXPECT_TRUE(processBusEventsUntil([&] { return log.contains(c.line); }));
    }
}

TEST(DBusLocalNotifierTest, AServerThatNeverAnswersHoldsNobodyUp) {
    const QString name = testing::uniqueBusName("Hung");
    // An empty QDBusMessage tells the test service to send no reply, so the call stays pending.
    DBusTestService server(name, kPath, [](const QDBusMessage&) { return QDBusMessage(); });
    ASSERT_TRUE(server.isRegistered());
    // Declared outside the block so that it also catches anything logged while the notifier is
    // destroyed or afterwards.
    LogCapture log;
    {
        DBusLocalNotifier notifier([] { return QDBusConnection::sessionBus(); },
                                   name);  // 10 s time-out
        // A post that waited for the answer would return only after the time-out, failed.
        ASSERT_TRUE(notifier.post("QoxVPN", "Connected").ok());
        EXPECT_TRUE(log.lines().empty());
        ASSERT_TRUE(processBusEventsUntil([&] { return !server.calls().empty(); }));
        ASSERT_TRUE(notifier.post("QoxVPN", "Disconnected").ok());
        QCoreApplication::processEvents();
        EXPECT_EQ(server.calls().size(), 1u);  // the second waits behind the first
        EXPECT_TRUE(log.lines().empty());
    }  // gone with its call still in flight
    // Gives leftover events of the abandoned call a chance to run; they must not log or reach the
    // destroyed notifier.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().empty());
}

TEST(DBusLocalNotifierTest, AfterATimedOutCallTheLatestWaitingPostGoesOut) {
    const QString name = testing::uniqueBusName("Slow");
    DBusTestService server(name, kPath, [](const QDBusMessage&) { return QDBusMessage(); });
    ASSERT_TRUE(server.isRegistered());
    LogCapture log;
    DBusLocalNotifier notifier([] { return QDBusConnection::sessionBus(); }, name, {},
                               std::chrono::milliseconds(200));
    ASSERT_TRUE(notifier.post("QoxVPN", "Connected").ok());
    ASSERT_TRUE(notifier.post("QoxVPN", "Disconnected").ok());
    ASSERT_TRUE(notifier.post("QoxVPN", "Connected again").ok());
    // Three posts lead to two calls. "Connected" goes out and times out after 200 ms; meanwhile
    // "Connected again" takes the place of the waiting "Disconnected", which is never sent.
    ASSERT_TRUE(processBusEventsUntil([&] { return server.calls().size() == 2; }));
    EXPECT_EQ(server.calls()[1].arguments().at(4).toString(), "Connected again");
    EXPECT_EQ(server.calls()[1].arguments().at(1).toUInt(), 0u);  // the first got no id
    EXPECT_TRUE(log.contains("[LocalNotifier] Notification not shown"));
}

TEST(DBusLocalNotifierTest, WithdrawalClosesTheShownNotificationEvenWhileItsPostIsOnItsWay) {
    for (const bool waitForTheAnswer : {true, false}) {
        SCOPED_TRACE(waitForTheAnswer ? "shown" : "in flight");
        const QString name = testing::uniqueBusName("Withdraw");
        // Notify is answered with id 7 and anything else, here CloseNotification, with an empty
        // success reply.
        DBusTestService server(name, kPath, [](const QDBusMessage& call) {
            return call.member() == "Notify" ? call.createReply(uint(7)) : call.createReply();
        });
        ASSERT_TRUE(server.isRegistered());
        DBusLocalNotifier notifier([] { return QDBusConnection::sessionBus(); }, name);
        ASSERT_TRUE(notifier.post("QoxVPN", "You are connected").ok());
        if (waitForTheAnswer) {
            ASSERT_TRUE(processBusEventsUntil([&] { return server.calls().size() == 1; }));
            // The service records a call before it replies, so seeing the call does not mean the
            // answer has arrived. This turn of the loop lets the notifier read it.
            QCoreApplication::processEvents();
        }
        notifier.withdrawAll();
        // In the in-flight round the id is not known when withdrawAll runs, so the close can
        // follow only after the Notify reply brings the 7.
        ASSERT_TRUE(processBusEventsUntil([&] { return server.calls().size() == 2; }));
        const auto close = server.calls()[1];
        EXPECT_EQ(close.member(), "CloseNotification");
        EXPECT_EQ(close.arguments().at(0).toUInt(), 7u);
    }
}

TEST(DBusLocalNotifierTest, NoBusIsAnErrorAtOnce) {
    LogCapture log;
    DBusLocalNotifier noBus([] { return testing::noBus(); });
    // Unlike a missing server, which is reported later through the log, a missing connection makes
    // the post itself fail.
    EXPECT_FALSE(noBus.post("t", "b").ok());
    EXPECT_TRUE(log.contains("[LocalNotifier] No session bus"));
    EXPECT_TRUE(noBus.requestAuthorization());
}

}  // namespace
}  // namespace qox::platform
