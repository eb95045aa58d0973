/*
 * Tests how a posted notification reaches its observers: chosen by name and sender, called in the
 * order they registered, on the posting thread or on the main queue. The tests record calls in
 * locals that the observers capture by reference, then compare them after post() or after draining
 * the queue. They also cover changes to the observer list during a delivery, posts from several
 * threads, and the lifetimes of a center, its scoped observers and its posters.
 */
#include "platform/notification_center.h"
#include "platform/manual_main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qox::platform {
namespace {

using Delivery = NotificationCenter::Delivery;

TEST(NotificationCenterTest, RunsMatchingObserversSynchronouslyInRegistrationOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The object is held in a std::any, so the cast must name the exact type that was posted; the
    // 3 below is an int.
    center.addObserver("VPNStateNotification", [&](const Notification& n) {
        calls.push_back("first " + std::to_string(std::any_cast<int>(n.object)) + " " +
                        n.userInfo.at("ip").get<std::string>());
    });
    center.addObserver("FetchIP", [&](const Notification&) { calls.push_back("other name"); });
    center.addObserver("VPNStateNotification",
                       [&](const Notification& n) { calls.push_back("second " + n.name); });
    // An empty name matches all notifications, but it gives no priority: this observer still runs
    // last, as it registered last.
    center.addObserver("", [&](const Notification&) { calls.push_back("every name"); });

    center.post("VPNStateNotification", 3, {{"ip", "10.0.0.1"}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first 3 10.0.0.1", "second VPNStateNotification",
                                               "every name"}));

    Notification withObjects;
    withObjects.name = "ShowNotification";
    withObjects.userObjects["bar"] = std::vector<int>{1, 2};
    std::vector<int> received;
    center.addObserver("ShowNotification", [&](const Notification& n) {
        received = std::any_cast<std::vector<int>>(n.userObjects.at("bar"));
    });
    center.post(withObjects);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

// engine and other hold the same value, 0, so only their addresses tell them apart. A null filter
// accepts any sender, while a set filter refuses a post that names no sender.
TEST(NotificationCenterTest, SenderFilterComparesIdentity) {
    int engine = 0;
    int other = 0;
    struct Case {
        const void* filter;
        const void* sender;
        bool delivered;
    } cases[] = {
        {nullptr, nullptr, true}, {nullptr, &engine, true},  {&engine, &engine, true},
        {&engine, &other, false}, {&engine, nullptr, false},
    };
    for (const auto& c : cases) {
        NotificationCenter center;
        bool delivered = false;
        center.addObserver("n", c.filter, Delivery::PostingThread,
                           [&](const Notification&) { delivered = true; });
        center.post("n", {}, nullptr, c.sender);
        EXPECT_EQ(delivered, c.delivered) << "filter " << c.filter << " sender " << c.sender;
    }
}

// Removal counts within the running post: victim was registered when it began, yet is not called.
// An added observer starts with the next post, so the first gives "self" alone and the second
// appends "added".
TEST(NotificationCenterTest, RemovalAndAdditionDuringDeliveryTakeEffectAtOnce) {
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::ObserverToken self;
    NotificationCenter::ObserverToken victim;
    self = center.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        // The callback goes on using its captures after removing itself, so the center has to keep
        // it alive until it returns.
        center.removeObserver(self);
        center.removeObserver(victim);
        center.addObserver("n", [&](const Notification&) { calls.push_back("added"); });
    });
    victim = center.addObserver("n", [&](const Notification&) { calls.push_back("victim"); });

    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
    center.removeObserver(victim);  // already gone: ignored
    // A default-made token belongs to no observer and is ignored like one already removed.
    center.removeObserver({});
}

// The inner post() runs to its end before the outer observer goes on. A center that held a plain
// mutex while calling observers would block here forever.
TEST(NotificationCenterTest, ObserversMayPostAgainWithoutDeadlock) {
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("FetchNotifications", [&](const Notification&) {
        calls.push_back("fetch begins");
        center.post("PreferencesRefreshed");
        calls.push_back("fetch ends");
    });
    center.addObserver("PreferencesRefreshed",
                       [&](const Notification&) { calls.push_back("refreshed"); });
    center.post("FetchNotifications");
    EXPECT_EQ(calls, (std::vector<std::string>{"fetch begins", "refreshed", "fetch ends"}));
}

// The test thread plays the main thread. Posted from another thread, an observer with
// Delivery::PostingThread runs inside post(), while those with Delivery::MainQueue wait for
// drain(). By then the posting thread has ended, so the queued call needs its own hold on the
// notification.
TEST(NotificationCenterTest, MainQueueObserversHopToTheMainThreadWhenPostedElsewhere) {
    auto mainQueue = std::make_shared<ManualMainQueue>();
    MainQueue::setBackend(mainQueue);
    NotificationCenter center;
    std::thread::id postingRanOn;
    std::thread::id mainRanOn;
    int removedCalls = 0;
    center.addObserver("n", nullptr, Delivery::PostingThread,
                       [&](const Notification&) { postingRanOn = std::this_thread::get_id(); });
    center.addObserver("n", nullptr, Delivery::MainQueue, [&](const Notification& n) {
        mainRanOn = std::this_thread::get_id();
        EXPECT_EQ(std::any_cast<std::string>(n.object), "payload");
    });
    auto removed = center.addObserver("n", nullptr, Delivery::MainQueue,
                                      [&](const Notification&) { ++removedCalls; });

    // Wrapped in std::string on purpose: a bare literal would be stored as a const char* and the
    // observer's any_cast to std::string would throw.
    std::thread poster([&] { center.post("n", std::string("payload")); });
    // Taken before join(), after which the thread object no longer has an id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(postingRanOn, posterId);
    EXPECT_EQ(mainRanOn, std::thread::id());  // queued, not yet run
    center.removeObserver(removed);           // removed before the hop runs: never called
    mainQueue->drain();
    EXPECT_EQ(mainRanOn, std::this_thread::get_id());
    EXPECT_EQ(removedCalls, 0);

    // Posted on the main thread, the main-queue observer runs at once, in order.
    mainRanOn = {};
    center.post("n", std::string("payload"));
    EXPECT_EQ(mainRanOn, std::this_thread::get_id());
    // The backend is shared by the whole process, so it is cleared for the tests that follow.
    MainQueue::setBackend(nullptr);
}

// The first observer stays registered throughout while four threads add, post and remove their
// own. Each post must reach it exactly once, whatever else changes in the list, so 4 threads with
// 500 posts give 2000 calls. The counter is atomic because the observer runs on the posting
// threads.
TEST(NotificationCenterTest, ConcurrentPostsAddsAndRemovesAreSafe) {
    NotificationCenter center;
    std::atomic<int> stableCalls{0};
    center.addObserver("n", [&](const Notification&) { ++stableCalls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto token = center.addObserver("n", [](const Notification&) {});
                center.post("n");
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(stableCalls.load(), 2000);
}

// Leaving the inner scope removes the observer, so the second post does not raise calls above 1.
// The later part turns the lifetimes round and destroys the center first.
TEST(NotificationCenterTest, ScopedObserverRemovesItselfAndMayOutliveTheCenter) {
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    {
        auto scoped = center->addScopedObserver("n", [&](const Notification&) { ++calls; });
        EXPECT_TRUE(scoped.isActive());
        center->post("n");
    }
    center->post("n");
    EXPECT_EQ(calls, 1);

    auto outliving = center->addScopedObserver("n", [&](const Notification&) { ++calls; });
    center.reset();
    outliving.reset();  // the center is gone: nothing to remove, no crash
    EXPECT_FALSE(outliving.isActive());
}

// Work finishing on another thread posts through a poster: into the center while it lives,
// nowhere once it is gone (under ASan a post into a freed center is caught here).
TEST(NotificationCenterTest, APosterReachesItsCenterOnlyWhileTheCenterLives) {
    auto center = std::make_unique<NotificationCenter>();
    std::vector<std::string> calls;
    center->addObserver(
        "n", [&](const Notification& n) { calls.push_back(std::any_cast<std::string>(n.object)); });
    // Made while the center lives and kept beyond it, so the poster must be able to tell that its
    // center is gone and cannot rest on a bare pointer.
    const NotificationCenter::Poster poster = *center;
    // Joined within the same statement, so calls is read only after the worker has finished with
    // it.
    std::thread([&] { poster.post("n", std::string("from a worker")); }).join();
    EXPECT_EQ(calls, std::vector<std::string>{"from a worker"});

    center.reset();
    std::thread([&] { poster.post("n", std::string("after the center")); }).join();
    NotificationCenter::Poster().post("n");  // a poster of no center
    EXPECT_EQ(calls, std::vector<std::string>{"from a worker"});
}

TEST(NotificationCenterTest, DefaultCenterIsOneProcessWideInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    bool delivered = false;
    // The default center outlives this test, so the observer is scoped: left registered, it would
    // write to a local that is gone. The test also uses a name of its own, to stay apart from
    // other users of the shared center.
    auto scoped = NotificationCenter::defaultCenter().addScopedObserver(
        "qox.test.default", [&](const Notification&) { delivered = true; });
    NotificationCenter::defaultCenter().post("qox.test.default");
    EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace qox::platform
