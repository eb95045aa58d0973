/*
 * Checks how NetworkManager's numeric state becomes a reachability status, first through the plain
 * mapping and then over the session bus with a fake manager. The monitor reads the State property
 * once for its starting status and then follows StateChanged signals, telling observers only when
 * the mapped status differs from the last one. Where no usable manager answers, it has no backend
 * and counts the network as reachable, so a missing monitor does not look like a missing network.
 */
#include "platform/qt/network_manager_reachability.h"

#include "../log_capture.h"
#include "dbus_test_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace qox::platform {
namespace {

using testing::DBusTestService;
using testing::LogCapture;

const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");

TEST(NetworkManagerReachabilityTest, MapsEveryNetworkManagerState) {
    // Only 70, full connectivity, counts as reachable. The limited connections 50 and 60 do not,
    // 40 is still connecting and so undecided, and a number outside the known set, such as 999,
    // falls back to unknown.
    const struct {
        std::uint32_t state;
        ReachabilityStatus status;
    } cases[] = {
        {0, ReachabilityStatus::unknown},       {10, ReachabilityStatus::unknown},
        {20, ReachabilityStatus::notReachable}, {30, ReachabilityStatus::notReachable},
        {40, ReachabilityStatus::unknown},      {50, ReachabilityStatus::notReachable},
        {60, ReachabilityStatus::notReachable}, {70, ReachabilityStatus::reachable},
        {999, ReachabilityStatus::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkManagerReachability::statusForState(c.state), c.status) << c.state;
    }
}

// Plays NetworkManager: answers the State property with `state`.
QDBusMessage answerState(const QDBusMessage& call, uint state) {
    // Matches the standard property read, whose two arguments are the interface and the property
    // name. The size is checked before at() so that a shorter call gets the error reply and not an
    // out-of-range access.
    if (call.member() == QStringLiteral("Get") && call.arguments().size() == 2 &&
        call.arguments().at(0).toString() == kManagerInterface &&
        call.arguments().at(1).toString() == QStringLiteral("State")) {
        // A property read returns a variant, so the number is wrapped in a QDBusVariant first. The
        // inner type has to stay an unsigned integer, since a reader may reject another type.
        return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(state))));
    }
    return call.createErrorReply(QDBusError::UnknownMethod, "no such method");
}

TEST(NetworkManagerReachabilityTest, ReadsTheStateThenReportsEachChangeOnce) {
    const QString name = testing::uniqueBusName("NetworkManager");
    // Atomic because the handler that reads it belongs to the fake service, whose connection lives
    // on another thread. It stays at 70 for the whole test, so the later status changes can only
    // come from the signals.
    std::atomic<uint> current{70};
    DBusTestService manager(name, kManagerPath,
                            [&](const QDBusMessage& call) { return answerState(call, current); });
    ASSERT_TRUE(manager.isRegistered()) << "tests need a session bus (dbus-run-session)";

    NetworkManagerReachability reachability([] { return QDBusConnection::sessionBus(); }, name);
    std::vector<ReachabilityStatus> heard;
    // The starting status is not reported to the observer: the state is 70 here, yet the first
    // entry expected in heard is notReachable.
    reachability.observe([&](ReachabilityStatus status) { heard.push_back(status); });
    EXPECT_TRUE(reachability.hasBackend());
    EXPECT_EQ(reachability.status(), ReachabilityStatus::reachable);
    // A round trip on the watcher's connection: the bus has applied its match rule after it.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(name);

    auto signal = [&](uint state) {
        auto message = QDBusMessage::createSignal(kManagerPath, kManagerInterface, "StateChanged");
        // The new state travels as an unsigned integer, the same type the State property has.
        message << state;
        ASSERT_TRUE(manager.connection().send(message));
    };
    // Each signal is awaited before the next: the fake's connection lives on another thread.
    signal(20);
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return heard.size() >= 1; }));
    EXPECT_EQ(reachability.status(), ReachabilityStatus::notReachable);
    // Disconnecting is not reachable either: no second report.
    signal(30);
    signal(70);
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return heard.size() >= 2; }));
    // Three signals give two reports: 20 maps to notReachable and is reported, 30 maps to the same
    // status and is silent, 70 maps to reachable and is reported.
    EXPECT_EQ(heard, (std::vector<ReachabilityStatus>{ReachabilityStatus::notReachable,
                                                      ReachabilityStatus::reachable}));
    EXPECT_TRUE(reachability.isReachable());
}

TEST(NetworkManagerReachabilityTest, WithoutNetworkManagerTheNetworkCountsAsReachable) {
    {
        // Each way of having no monitor gets its own scope, so a log capture sees only the
        // messages of its own case.
        LogCapture log;
        NetworkManagerReachability reachability([] { return QDBusConnection::sessionBus(); },
                                                testing::uniqueBusName("NoNetworkManager"));
        EXPECT_TRUE(reachability.isReachable());
        EXPECT_FALSE(reachability.hasBackend());
        EXPECT_TRUE(log.contains("[Reachability] NetworkManager does not answer"));
    }
    {
        // A service that answers with something other than a number is no monitor either.
        const QString name = testing::uniqueBusName("OddNetworkManager");
        // The reply is well formed and the service exists, but the value is a string, so it cannot
        // be taken as a state.
        DBusTestService odd(name, kManagerPath, [](const QDBusMessage& call) {
            return call.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("online"))));
        });
        ASSERT_TRUE(odd.isRegistered());
        NetworkManagerReachability reachability([] { return QDBusConnection::sessionBus(); }, name);
        EXPECT_FALSE(reachability.hasBackend());
        // The fallback is reachable and not unknown, even though a service did reply.
        EXPECT_EQ(reachability.status(), ReachabilityStatus::reachable);
    }
    {
        LogCapture log;
        // With no connection at all, the result is the same as with a missing service; only the
        // log message tells the two apart.
        NetworkManagerReachability reachability([] { return testing::noBus(); });
        EXPECT_EQ(reachability.status(), ReachabilityStatus::reachable);
        EXPECT_TRUE(log.contains("[Reachability] No system bus"));
    }
}

}  // namespace
}  // namespace qox::platform
