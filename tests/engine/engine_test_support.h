/*
 * Assembles the services an engine takes and records what comes out of them. Tracked events,
 * helper commands and notifications may arrive on the SDK's threads, so their recorders share one
 * Waiter: its mutex guards the records and its notify wakes the test. SetUp installs the main
 * queue, signs in, starts recording and then makes the SDK; a test runs setUp or engine after
 * that, because services copies sdk_ at the moment of the call. TearDown silences the SDK and lets
 * its queues finish before it releases the observer and the SDK.
 */
#pragma once

// The engine over the real SDK stand-in (immediate timings, an inventory file), stores in a temp
// folder, recording analytics, a recording helper, a manual main queue and fake timers.
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/favorites_store.h"
#include "catalogue/sdk_inventory_source.h"
#include "core/core_data_service.h"
#include "core/event_tracker.h"
#include "engine/engine.h"
#include "engine/state_listener.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"
#include "sdk/vpn_sdk.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qox::engine::test {

using nlohmann::json;
using Event = core::EventTracker::Event;
using Server = catalogue::Server;
using ServerType = catalogue::ServerType;
using LastConnection = catalogue::LastConnection;

// These ids go into the engine's settings in services() and also into the extension reports that
// tests send, so the listener can match a report to its extension.
inline constexpr const char* kOpenVpnId = "com.qox.vpn.openvpn-tunnel";
inline constexpr const char* kWireGuardId = "com.qox.vpn.wireguard-tunnel";

// Waits on a condition that other threads change, 5 s at most.
class Waiter {
  public:
    // Call after changing the watched state under mutex(), with or without holding it.
    void notify() { changed_.notify_all(); }
    // The predicate runs on the waiting thread with mutex() held, first at once and then after
    // each wake-up. False means that five seconds passed without it. Don't call this while already
    // holding mutex(): the wait releases one level of the recursive lock, so the writers would
    // stay locked out until the time-out.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), done);
    }
    // For conditions on stores with locks of their own (the SDK's thread may hold one while it
    // posts to our recorder): checked without our lock, at each change or every 10 ms.
    bool waitUnlocked(const std::function<bool()>& done) {
        // The condition is asked again after each pause and before the deadline is looked at, so
        // one that turns true during the last pause still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::unique_lock lock(mutex_);
            // The condition was read without the lock, so a notify can slip in between that read
            // and this wait. The 10 ms limit bounds the delay when that happens.
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
    // Recursive: a predicate may read the recorded state through its locking accessors.
    std::recursive_mutex& mutex() { return mutex_; }

  private:
    std::recursive_mutex mutex_;
    // std::condition_variable works with a unique_lock of std::mutex alone; a recursive mutex
    // needs this form.
    std::condition_variable_any changed_;
};

// Keeps the names given to startTiming and drops the rest. The completion functions of identify
// and resetAnalytics are not called, so code that continues in one of them stops here.
class RecordingTracking : public core::EventTracking {
  public:
    bool allowsIPGeolocation() const override { return false; }
    void setAllowsIPGeolocation(bool) override {}
    void startTiming(const std::string& event) override {
        std::lock_guard lock(mutex);
        timings.push_back(event);
    }
    void send(const std::optional<std::string>&, const std::optional<json>&) override {}
    void identify(const std::string&, bool, std::function<void()>) override {}
    void setCommonProperties(const json&) override {}
    void clearCommonProperties() override {}
    void resetAnalytics(std::function<void()>) override {}
    // Separate from the Waiter's mutex: a new timing wakes nobody, and a reader of `timings` has
    // to take this lock itself.
    std::mutex mutex;
    std::vector<std::string> timings;
};

// Keeps every event with the caller's own properties; safe from any thread.
class RecordingTracker : public core::EventTracker {
  public:
    // The base gets a FakeClock of its own, so moving the fixture's clock_ does not change the
    // time given to this tracker. The Waiter is held by reference and must outlive it.
    RecordingTracker(std::shared_ptr<RecordingTracking> tracking,
                     std::shared_ptr<platform::UserDefaults> defaults, Waiter& waiter)
        : EventTracker(tracking, std::move(defaults), "PRODUCTION", "GroupA",
                       std::make_shared<platform::FakeClock>()),
          waiter_(waiter) {}
    // Replaces the base's method without calling it, so an event ends in this record. An event
    // without properties is stored with JSON null, which last() returns for an unknown tag as
    // well.
    void track(Event event, const std::optional<json>& properties) override {
        {
            std::lock_guard lock(waiter_.mutex());
            events_.emplace_back(event, properties.value_or(json()));
        }
        // Notified after the lock is released, so the woken thread can take the mutex straight
        // away.
        waiter_.notify();
    }
    // Returns a copy, so a test can walk through it while other threads go on adding events.
    std::vector<std::pair<Event, json>> events() {
        std::lock_guard lock(waiter_.mutex());
        return events_;
    }
    std::vector<Event> tags() {
        std::vector<Event> out;
        for (const auto& [event, properties] : events()) out.push_back(event);
        return out;
    }
    // The properties of the last event with that tag (null when none).
    json last(Event event) {
        json found;
        for (const auto& [tag, properties] : events()) {
            if (tag == event) found = properties;
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(waiter_.mutex());
        events_.clear();
    }

  private:
    Waiter& waiter_;
    std::vector<std::pair<Event, json>> events_;
};

// The helper daemon's side of the firewall manager: answers every command with status 0.
class RecordingHelper : public sdk::HelperConnection {
  public:
    explicit RecordingHelper(Waiter& waiter) : waiter_(waiter) {}
    // Answers at once and ignores the time-out. Replies are exit statuses: 0 is success, and for
    // isAnyFirewallEnabled 0 means that rules are loaded and 1 that none are. `arguments` must not
    // be empty, since its first entry is read unchecked.
    Result<json> call(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) override {
        json reply = json::array({0});
        {
            std::lock_guard lock(waiter_.mutex());
            // Recorded before the outcome is chosen, so a refused command shows up in calls() too.
            // The name is kept, its arguments are not.
            calls_.push_back(arguments.front());
            // Tested before the commands themselves, so a refused enable or disable leaves
            // enabled_ as it was. With rules on and disableFirewall failing, a later
            // isAnyFirewallEnabled still answers 0.
            if (arguments.front() == failing_) {
                reply = json::array({1});
            } else if (arguments.front() == "enableFirewall") {
                enabled_ = true;
            } else if (arguments.front() == "disableFirewall") {
                enabled_ = false;
            } else if (arguments.front() == "isAnyFirewallEnabled") {
                reply = json::array({enabled_ ? 0 : 1});
            }
        }
        waiter_.notify();
        return reply;
    }
    // The command that from now on answers status 1 (none when empty).
    void fail(std::string command) {
        std::lock_guard lock(waiter_.mutex());
        // One command can fail at a time: a second call replaces the first.
        failing_ = std::move(command);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(waiter_.mutex());
        return calls_;
    }

  private:
    Waiter& waiter_;
    std::vector<std::string> calls_;
    std::string failing_;
    bool enabled_ = false;
};

// A notification as observed, with the state record when it carries one.
struct Seen {
    std::string name;
    // Empty when the posted object is of another type, so a reader that goes through mixed
    // notifications has to test it first.
    std::optional<ConnectionInfo> info;
    json userInfo;
    // The object as posted; a test casts it to the type its notification carries, for example bool
    // or DataTransmission.
    std::any object;
};

// Owns one complete engine environment per test. Members are destroyed in reverse order of
// declaration, so waiter_ stands first: the tracker and the helper keep references to it. A
// derived SetUp has to call this one before it uses the SDK or inventoryPath_.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend is shared by the whole process, so it is set before the SDK exists and
        // TearDown has to put it back to null for the next test.
        platform::MainQueue::setBackend(mainQueue_);
        inventoryPath_ = stores_.folder + "/inventory.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // makeSdk passes its path to the backend.
        std::ofstream(inventoryPath_) << provider::generateInventory({3, 6, 2, 0}, 7).dump();
        signIn();
        // Recording starts after signIn, which keeps the sign-in's own posts out of seen_, and
        // before makeSdk, so that posts of the SDK are not lost.
        recorder_ = center_.addScopedObserver("", [this](const platform::Notification& note) {
            Seen seen{note.name, std::nullopt, note.userInfo, note.object};
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // notifications with other objects are recorded as well.
            if (auto info = std::any_cast<ConnectionInfo>(&note.object)) seen.info = *info;
            {
                // Posts can come from several threads. The record is built before the lock is
                // taken, and just the append is guarded.
                std::lock_guard lock(waiter_.mutex());
                seen_.push_back(std::move(seen));
            }
            waiter_.notify();
        });
        makeSdk();
    }
    // The SDK works on its own threads: silence it and let its queues run dry before the
    // stores, the center and the recorders go away.
    void TearDown() override {
        if (sdk_) {
            // The delegates and handlers go first, so that reports made during the waits below
            // find no receiver.
            sdk_->systemExtensionManager().setDelegate({});
            if (auto manager = sdk_->sharedManager()) {
                manager->setDelegate({});
                manager->setBlockerDelegate({});
                manager->setStateHandler(nullptr);
                manager->setPacketsHandler(nullptr);
                std::promise<void> drained;
                // This query marks the end of the manager's earlier work. Both callbacks release
                // the wait, because a manager without a connection may answer with an error
                // instead of a location.
                manager->connectedLocation([&](const auto&) { drained.set_value(); },
                                           [&](const auto&) { drained.set_value(); });
                drained.get_future().wait_for(std::chrono::seconds(5));
            }
            std::promise<void> firewall;
            // The firewall manager has a serial queue of its own, so the wait above says nothing
            // about it and it needs its own marker.
            sdk_->firewallManager().isAnyFirewallEnabled([&](bool) { firewall.set_value(); });
            firewall.get_future().wait_for(std::chrono::seconds(5));
        }
        runtime_->setListener(nullptr);
        runtime_->setShieldListener(nullptr);
        runtime_->cancelKillSwitch();
        // Ended before the SDK is released, so that posts made while it shuts down no longer reach
        // seen_.
        recorder_.reset();
        sdk_.reset();
        // Blocks still waiting on the main queue run here, while the objects they refer to exist
        // and the backend is still in place.
        mainQueue_->drain();
        platform::MainQueue::setBackend(nullptr);
    }

    void signIn() {
        (void)stores_.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
        (void)stores_.defaults->set("UserPreferences.loggedIn", true);
        ASSERT_TRUE(user_->setVpnPassword("secret").ok());
        user_->setStatus(core::User::Status::Active);
        // With the automatic choice off and IKEv2 selected, a test knows which protocol a dial
        // uses unless it changes the preference itself.
        preferences_->setAutomaticProtocol(false);
        preferences_->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::IKEv2);
    }

    // Replaces sdk_. Services copied earlier keep the previous SDK, so a test that calls this has
    // to run setUp again before it connects.
    void makeSdk(sdk::FaultPlan plan = {}) {
        makeSdk(std::make_shared<sdk::FileSdkBackend>(inventoryPath_, plan));
    }
    void makeSdk(std::shared_ptr<sdk::SdkBackend> backend, sdk::ExtensionApproval approval = {}) {
        sdk::SdkEnvironment environment;
        environment.backend = std::move(backend);
        environment.approval = approval;
        // Has to come before the next two assignments, which change single values of this set: the
        // pace of the traffic reports and the length of a dial.
        environment.timings = sdk::SdkTimings::immediate();
        environment.timings.trafficInterval = std::chrono::milliseconds(50);
        environment.timings.connect = connectDelay_;
        environment.helper = helper_;
        sdk_ = std::make_shared<sdk::VpnSdk>(environment);
    }

    Engine::Services services() {
        Engine::Services s;
        s.sdk = sdk_;
        s.runtime = runtime_;
        s.engineDataFetcher = fetcher_;
        s.user = user_;
        s.appPreference = appPreferences_;
        s.eventTracker = tracker_;
        s.preservedPreferences = preferences_;
        s.reachability = reachability_;
        s.appManager = appManager_;
        s.coreData = coreData_;
        // Lets a test give connection ids a time of their own while timers_ goes on following
        // clock_.
        s.clock = idClock_ ? idClock_ : clock_;
        s.timers = timers_;
        s.settings = {std::string(40, 'a'), kOpenVpnId, kWireGuardId, "group.com.qox.vpn"};
        s.center = center_;
        return s;
    }
    // Makes a new Engine on each call. What has to last from one call to the next lives in
    // runtime_, sdk_ and the stores that the engines share.
    std::shared_ptr<Engine> engine() { return std::make_shared<Engine>(services()); }
    // Differs from SetUp by one letter's case: gtest calls that one, while a test calls this one,
    // as often as it likes, to run the engine's own SDK set-up.
    void setUp() { Engine::initializeSDK(services()); }
    // Ask for it again after a set-up, which puts another listener in the runtime.
    std::shared_ptr<StateListener> listener() { return runtime_->listener(); }

    // A connect completion that keeps its answer in `outcome` and wakes the waiter.
    Engine::Completion recordOutcome(std::optional<std::optional<Error>>& outcome) {
        return [this, &outcome](const std::optional<Error>& error) {
            std::lock_guard lock(waiter_.mutex());
            outcome = error;
            waiter_.notify();
        };
    }

    // Connects and waits for Connected; the SDK is then idle until asked again.
    std::optional<Error> connectAndWait(const std::string& code = "") {
        return connectAndWait(code, countryRecord());
    }
    // Returns nothing on success and the dial's error on failure. When no completion came in time,
    // the result is an error of domain "test" with code -1, so silence cannot pass for success.
    std::optional<Error> connectAndWait(const std::string& code, LastConnection record) {
        auto properties = countryProperties(code);
        std::optional<std::optional<Error>> outcome;
        engine()->connect(properties, core::ConnectVia::Country, record, true,
                          recordOutcome(outcome));
        EXPECT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
        // The completion and the Connected post are separate, so a success waits for the post too.
        // After an error the wait would just use up its five seconds.
        if (outcome && !*outcome) {
            EXPECT_TRUE(waitForState(EngineConnectionState::Connected));
        }
        return outcome.value_or(Error{"test", -1, "no answer", {}});
    }

    // Without a code it takes the first country that is not virtual, and then applies the current
    // preferences, so set the protocol before calling this.
    sdk::ConnectionProperties countryProperties(std::string code = "") {
        if (code.empty()) code = firstCountryCode();
        sdk::Country country;
        country.code = code;
        return engine()->applyConnectionPreferences(sdk::ConnectionProperties::forCountry(country),
                                                    std::optional<LastConnection>());
    }
    // Reads the inventory file rather than the SDK, so it works before an SDK exists. The result
    // is empty text when the file has virtual countries alone.
    std::string firstCountryCode() {
        auto inventory = sdk::Inventory::fromJson(json::parse(std::ifstream(inventoryPath_)));
        for (const auto& country : inventory.value().countries()) {
            if (!country.isVirtual) return *country.code;
        }
        return "";
    }
    static LastConnection countryRecord(const std::string& name = "Somewhere",
                                        ServerType type = ServerType::Country,
                                        const std::string& ip = "") {
        LastConnection record;
        record.selectedInterface = core::SelectedInterface::List;
        record.connectVia = core::ConnectVia::Country;
        record.selectedInterfaceScreen = core::SelectedInterfaceScreen::Location;
        record.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
        // The name doubles as the id, and its first two characters form the last argument: "Chile"
        // gives "Ch".
        record.server = Server(name, name, type, name.substr(0, 2));
        record.server.ip = ip;
        return record;
    }

    std::vector<Seen> seen() {
        std::lock_guard lock(waiter_.mutex());
        return seen_;
    }
    std::vector<Seen> seen(const std::string& name) {
        std::vector<Seen> out;
        for (auto& note : seen()) {
            if (note.name == name) out.push_back(note);
        }
        return out;
    }
    std::vector<EngineConnectionState> states() {
        std::vector<EngineConnectionState> out;
        for (const auto& note : seen(notification::kVPNStateNotification)) {
            // Dereferenced without a test, so this relies on state notifications being posted with
            // a ConnectionInfo.
            out.push_back(note.info->state);
        }
        return out;
    }
    // Counts from the last clearSeen, so a Connected recorded earlier satisfies the wait at once.
    // Clear first, or raise `times`, to wait for a new one.
    bool waitForState(EngineConnectionState state, std::size_t times = 1) {
        return waiter_.waitFor([&] {
            std::size_t count = 0;
            // seen_ is read directly because waitFor already holds the mutex.
            for (const auto& note : seen_) {
                if (note.info && note.info->state == state) ++count;
            }
            return count >= times;
        });
    }
    void clearSeen() {
        std::lock_guard lock(waiter_.mutex());
        seen_.clear();
    }

    Waiter waiter_;
    core::store_test::StoreFixture stores_;
    platform::NotificationCenter center_;
    std::shared_ptr<platform::ManualMainQueue> mainQueue_ =
        std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
    // How long a dial stays in Connecting: tests that watch that state set it before SetUp, so
    // a loaded machine cannot skip past it.
    std::chrono::milliseconds connectDelay_{0};
    std::shared_ptr<const platform::Clock> idClock_;  // connection ids; none: the fake clock
    // The initialiser dereferences clock_, which therefore has to be declared above it.
    std::shared_ptr<platform::FakeTimerScheduler> timers_ =
        std::make_shared<platform::FakeTimerScheduler>(*clock_);
    // Over our own thread-safe center: the SDK's threads post through the stores too.
    std::shared_ptr<core::User> user_ = std::make_shared<core::User>(
        stores_.defaults, stores_.userKeychain, center_, stores_.bundle);
    std::shared_ptr<core::AppPreferences> appPreferences_ = std::make_shared<core::AppPreferences>(
        stores_.defaults, stores_.appKeychain, center_, stores_.bundle);
    std::shared_ptr<core::PreservedPreferences> preferences_ =
        std::make_shared<core::PreservedPreferences>(stores_.defaults, user_, center_);
    std::shared_ptr<RecordingTracking> tracking_ = std::make_shared<RecordingTracking>();
    std::shared_ptr<RecordingTracker> tracker_ =
        std::make_shared<RecordingTracker>(tracking_, stores_.defaults, waiter_);
    std::shared_ptr<catalogue::FavoritesStore> favorites_ =
        std::make_shared<catalogue::FavoritesStore>(preferences_, appPreferences_, tracker_,
                                                    std::make_shared<std::recursive_mutex>(),
                                                    center_);
    // Over the SDK the fixture makes, whenever it makes it.
    std::shared_ptr<catalogue::EngineDataFetcher> fetcher_ =
        std::make_shared<catalogue::EngineDataFetcher>(
            favorites_, tracker_, std::make_shared<catalogue::SdkInventorySource>([this] {
                return sdk_ ? sdk_->sharedManager() : nullptr;
            }),
            stores_.bundle, clock_);
    std::shared_ptr<platform::FakeReachability> reachability_ =
        std::make_shared<platform::FakeReachability>();
    std::shared_ptr<api::AppManager> appManager_ = std::make_shared<api::AppManager>(
        stores_.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
    std::shared_ptr<core::CoreDataService> coreData_ = std::make_shared<core::CoreDataService>(
        core::CoreDataService::Options{stores_.folder + "/QoxVPN.sqlite", {}, {}});
    std::shared_ptr<EngineRuntime> runtime_ = std::make_shared<EngineRuntime>();
    std::shared_ptr<RecordingHelper> helper_ = std::make_shared<RecordingHelper>(waiter_);
    // Null until makeSdk runs; the fetcher's source and TearDown both allow for that.
    std::shared_ptr<sdk::VpnSdk> sdk_;
    std::string inventoryPath_;

  private:
    std::vector<Seen> seen_;
    // Declared last and so destroyed first: it stops writing before seen_ goes away, even if
    // TearDown did not reset it.
    platform::NotificationCenter::ScopedObserver recorder_;
};

}  // namespace qox::engine::test
