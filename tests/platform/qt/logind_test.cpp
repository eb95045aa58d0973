/*
 * Checks the sleep watcher and the power assertion against a fake logind that each test registers
 * on the session bus under a unique name, so no real login service is touched. For the watcher,
 * the fake sends PrepareForSleep signals and the test pumps bus events until the handlers have
 * run. For the assertion, the fake answers Inhibit with the write end of a pipe, and the test
 * watches the read end to learn when the lock was let go. Further tests cover a missing bus and a
 * service name nobody owns.
 */
#include "platform/qt/logind_power_assertion.h"
#include "platform/qt/logind_sleep_watcher.h"

#include "../log_capture.h"
#include "dbus_test_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace qox::platform {
namespace {

using testing::DBusTestService;
using testing::LogCapture;

const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

TEST(LogindSleepWatcherTest, ReportsSleepAndWake) {
    const QString name = testing::uniqueBusName("login1");
    // Refusing every method call shows that the watcher can do its work from signals alone.
    DBusTestService logind(name, kLogindPath, [](const QDBusMessage& call) {
        return call.createErrorReply(QDBusError::UnknownMethod, "no methods");
    });
    ASSERT_TRUE(logind.isRegistered()) << "tests need a session bus (dbus-run-session)";

    LogindSleepWatcher watcher([] { return QDBusConnection::sessionBus(); }, name);
    // No bus traffic until someone listens.
    EXPECT_FALSE(watcher.isWatching());
    std::vector<std::string> events;
    // Setting the handlers is what starts the subscription: isWatching() is false before this call
    // and true after it.
    watcher.setHandlers([&] { events.push_back("willSleep"); },
                        [&] { events.push_back("didWake"); });
    ASSERT_TRUE(watcher.isWatching());
    // A round trip on the watcher's connection: the bus has applied its match rule after it.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(name);

    auto signal = [&](bool sleeping) {
        auto message = QDBusMessage::createSignal(kLogindPath, "org.freedesktop.login1.Manager",
                                                  "PrepareForSleep");
        // The signal's one argument is true just before the machine sleeps and false once it has
        // woken.
        message << sleeping;
        // A failed ASSERT returns from this lambda only; the test goes on and then fails at the
        // wait that follows.
        ASSERT_TRUE(logind.connection().send(message));
    };
    // The fake service's connection lives on another thread, so two sends in a row may reach
    // the bus in either order: wait for each signal before sending the next.
    signal(true);
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return events.size() >= 1; }));
    signal(false);
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"willSleep", "didWake"}));
}

TEST(LogindSleepWatcherTest, WithoutASystemBusItIsInert) {
    LogCapture log;
    LogindSleepWatcher watcher([] { return testing::noBus(); });
    // One real handler next to an empty one is enough to make the watcher ask for the bus, as the
    // log line checked below shows.
    watcher.setHandlers({}, [] {});
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(log.contains("[SleepWatcher] No system bus"));
}

// Polls with a zero timeout, so it reports the present state without blocking. POLLHUP is
// delivered whether or not it is asked for, and on a pipe's read end it appears once no write end
// is open any more.
bool hungUp(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
}

// Plays logind's Inhibit: hands out the write end of a pipe and keeps the read end, which
// reports a hang-up once every copy of the write end is closed.
class FakeInhibitor {
  public:
    ~FakeInhibitor() {
        for (int fd : readEnds_) {
            ::close(fd);
        }
    }
    QDBusMessage reply(const QDBusMessage& call) {
        int fds[2];
        // The member is tested first, so an unexpected call creates no pipe. O_CLOEXEC keeps a
        // child process from inheriting a write end, which would hold back the hang-up the tests
        // wait for.
        if (call.member() != "Inhibit" || ::pipe2(fds, O_CLOEXEC) != 0) {
            return call.createErrorReply(QDBusError::UnknownMethod, "unexpected call");
        }
        auto reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
        ::close(fds[1]);  // the descriptor object holds its own copy
        // The service's connection lives on another thread, while the test reads this list through
        // readEnd() on its own.
        std::lock_guard lock(mutex_);
        readEnds_.push_back(fds[0]);
        return reply;
    }
    // The index is the order in which Inhibit calls were answered, from 0. An index with no call
    // behind it throws from at().
    int readEnd(std::size_t index) {
        std::lock_guard lock(mutex_);
        return readEnds_.at(index);
    }

  private:
    std::mutex mutex_;
    std::vector<int> readEnds_;
};

TEST(LogindPowerAssertionTest, HoldsTheInhibitorUntilReleased) {
    const QString name = testing::uniqueBusName("login1");
    // Declared before the service so that it is destroyed after it: the handler below refers to it
    // for as long as the service exists.
    FakeInhibitor inhibitor;
    DBusTestService logind(name, kLogindPath,
                           [&](const QDBusMessage& call) { return inhibitor.reply(call); });
    ASSERT_TRUE(logind.isRegistered()) << "tests need a session bus (dbus-run-session)";
    LogindPowerAssertion assertion(QDBusConnection::sessionBus(), name);

    auto first = assertion.begin("Connected to VPN");
    ASSERT_TRUE(first.ok()) << first.error().localizedDescription;
    auto second = assertion.begin("Another reason");
    ASSERT_TRUE(second.ok());
    // Ids are nonzero and distinct, so each begin() can be ended without touching the others.
    EXPECT_NE(first.value(), 0u);
    EXPECT_NE(first.value(), second.value());

    auto calls = logind.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].interface(), "org.freedesktop.login1.Manager");
    // In logind's order: what is inhibited, who asks, why, and the mode. The caller's reason is
    // passed through unchanged as the third argument, and "block" holds sleep off until release
    // instead of merely delaying it.
    EXPECT_EQ(calls[0].arguments(),
              (QVariantList{"sleep:idle", "QoxVPN", "Connected to VPN", "block"}));

    EXPECT_FALSE(hungUp(inhibitor.readEnd(0)));
    assertion.end(first.value());
    // The hang-up needs every copy of the write end closed, including any still held by a message
    // in transit, so it is awaited and not checked at once.
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return hungUp(inhibitor.readEnd(0)); }));
    EXPECT_FALSE(hungUp(inhibitor.readEnd(1)));
    // Ending the first id a second time must not release the second inhibitor, which is still
    // held.
    assertion.end(first.value());  // unknown ids are ignored
    EXPECT_FALSE(hungUp(inhibitor.readEnd(1)));
}

TEST(LogindPowerAssertionTest, ReleasesEverythingWhenDestroyed) {
    const QString name = testing::uniqueBusName("login1");
    FakeInhibitor inhibitor;
    DBusTestService logind(name, kLogindPath,
                           [&](const QDBusMessage& call) { return inhibitor.reply(call); });
    ASSERT_TRUE(logind.isRegistered());
    {
        // end() is not called here; leaving the scope destroys the assertion, and that alone has
        // to close the descriptor.
        LogindPowerAssertion assertion(QDBusConnection::sessionBus(), name);
        ASSERT_TRUE(assertion.begin("reason").ok());
    }
    EXPECT_TRUE(testing::processBusEventsUntil([&] { return hungUp(inhibitor.readEnd(0)); }));
}

TEST(LogindPowerAssertionTest, NoLogindIsAnError) {
    LogCapture log;
    // The bus works but no service owns this name, so the Inhibit call itself fails and begin()
    // must hand that back as an error.
    LogindPowerAssertion unowned(QDBusConnection::sessionBus(),
                                 testing::uniqueBusName("NobodyHome"));
    auto refused = unowned.begin("reason");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, "PowerAssertion");

    LogindPowerAssertion noBus(testing::noBus());
    // A connection that was never made is the other way to fail; it is also the case that leaves
    // the log line checked next.
    EXPECT_FALSE(noBus.begin("reason").ok());
    EXPECT_TRUE(log.contains("[PowerAssertion] No system bus"));
}

}  // namespace
}  // namespace qox::platform
