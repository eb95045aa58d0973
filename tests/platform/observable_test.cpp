/*
 * These tests exercise Observable through set, get and observe, with callbacks that record what
 * they were given. They cover which sets are delivered, how long a subscription lasts, and what a
 * callback may do while a delivery is running. The last test sets from several threads at once.
 */
#include "platform/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qox::platform {
namespace {

TEST(ObservableTest, NotifiesObserversOnlyWhenTheValueChanges) {
    Observable<std::string> status("Disconnected");
    std::vector<std::string> seen;
    auto subscription = status.observe([&](const std::string& value) { seen.push_back(value); });

    // Three sets give two calls: the repeated "Connecting" equals the current value and is
    // dropped. The starting "Disconnected" is missing from seen because observe does not call back
    // at registration.
    status.set("Connecting");
    status.set("Connecting");
    status.set("Connected");
    EXPECT_EQ(seen, (std::vector<std::string>{"Connecting", "Connected"}));
    EXPECT_EQ(status.get(), "Connected");
}

TEST(ObservableTest, NotifiesEverySetWhenValuesCannotBeCompared) {
    // It has no operator==, so an equal id cannot be detected and both sets below must be
    // delivered.
    struct Opaque {
        int id;
    };
    Observable<Opaque> value(Opaque{1});
    int calls = 0;
    auto subscription = value.observe([&](const Opaque&) { ++calls; });
    value.set(Opaque{1});
    value.set(Opaque{1});
    EXPECT_EQ(calls, 2);
}

TEST(ObservableTest, SubscriptionsEndOnDestructionAndDuringDelivery) {
    Observable<int> value(0);
    std::vector<std::string> calls;
    // Declared before first because that callback captures it by reference.
    Observable<int>::Subscription second;
    auto first = value.observe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        // first was registered earlier and runs earlier, so set(1) removes second before its turn.
        // On set(2) this resets a subscription that has already ended.
        second.reset();
    });
    second = value.observe([&](int v) { calls.push_back("second " + std::to_string(v)); });
    {
        auto temporary = value.observe([&](int) { calls.push_back("temporary"); });
    }
    value.set(1);
    value.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2"}));
}

TEST(ObservableTest, CallbacksMaySetAgainAndSubscriptionsMayOutliveTheValue) {
    auto value = std::make_unique<Observable<int>>(0);
    std::vector<int> seen;
    auto clamp = value->observe([&](int v) {
        seen.push_back(v);
        if (v > 10) {
            value->set(10);  // re-entrant set: runs outside the lock
        }
    });
    value->set(42);
    EXPECT_EQ(seen, (std::vector<int>{42, 10}));
    EXPECT_EQ(value->get(), 10);
    // The value goes before its subscription on purpose: the reset after it must cope with an
    // Observable that no longer exists.
    value.reset();
    clamp.reset();
}

TEST(ObservableTest, ConcurrentSetsKeepTheLastValueAndNotifyEachChange) {
    Observable<int> value(-1);
    std::atomic<int> calls{0};
    auto subscription = value.observe([&](int) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                value.set(t * 1000 + i);  // every value distinct: every set is a change
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(calls.load(), 1000);
    const int last = value.get();
    // Each thread sets its own values in order, so whichever set lands last is some thread's final
    // one: 249, 1249, 2249 or 3249.
    EXPECT_TRUE(last % 1000 == 249) << last;
}

}  // namespace
}  // namespace qox::platform
