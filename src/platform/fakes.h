#pragma once

// Test doubles for the platform interfaces: in memory, deterministic, recording what they get.
// They never spin threads or touch the system. Bigger ones live next to their interface
// (recording_http_client.h).

#include "platform/analytics_client.h"
#include "platform/clock.h"
#include "platform/default_applications.h"
#include "platform/device_info.h"
#include "platform/distributed_notification_center.h"
#include "platform/local_notifier.h"
#include "platform/login_item.h"
#include "platform/main_queue.h"
#include "platform/power_assertion.h"
#include "platform/reachability.h"
#include "platform/sleep_watcher.h"
#include "platform/workspace.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qox::platform {

// Answers at once whether the desktop's default application started.
class FakeDefaultApplications : public DefaultApplications {
  public:
    // The path is recorded before done runs, so the callback already sees it in opened. done must
    // not be empty, since it is called without a check.
    void openFile(const std::string& path, std::function<void(bool started)> done) override {
        opened.push_back(path);
        done(hasDefault);
    }

    bool hasDefault = true;
    std::vector<std::string> opened;
};

// While identifierError is set it wins over identifier; model() is not affected by it.
class FakeDeviceInfo : public DeviceInfo {
  public:
    Result<std::string> deviceIdentifier() const override {
        if (identifierError) {
            return *identifierError;
        }
        return identifier;
    }
    std::string model() const override { return modelName; }

    std::string identifier = "00000000-0000-0000-0000-000000000000";
    std::optional<Error> identifierError;
    std::string modelName = "Linux";
};

// Requests are recorded before the outcome is chosen, so openedUrls and launches also hold the
// attempts that were told to fail. A launch does not add anything to runningNames; only
// registerRunningInstance() or the test itself does.
class FakeWorkspace : public Workspace {
  public:
    struct Launch {
        std::string path;
        std::vector<std::string> arguments;
    };

    bool openUrl(const std::string& url) override {
        openedUrls.push_back(url);
        return openSucceeds;
    }
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override {
        launches.push_back({path, arguments});
        if (launchError) {
            return *launchError;
        }
        return success();
    }
    bool isApplicationRunning(const std::string& busName) override {
        return runningNames.count(busName) > 0;
    }
    Status registerRunningInstance(const std::string& busName) override {
        // insert() reports false when the name is already in the set, so the first registration of
        // a name succeeds and a second one gets the error. A test can put a name into runningNames
        // beforehand to play another running instance.
        if (!runningNames.insert(busName).second) {
            return Error{"Workspace", 1, busName + " is already owned"};
        }
        return success();
    }

    std::vector<std::string> openedUrls;
    bool openSucceeds = true;
    std::vector<Launch> launches;
    std::optional<Error> launchError;
    std::set<std::string> runningNames;
};

// Holds one pair of handlers, and a later setHandlers() replaces both. The simulate calls run them
// directly on the test's thread.
class FakeSleepWatcher : public SleepWatcher {
  public:
    void setHandlers(Handler willSleep, Handler didWake) override {
        willSleep_ = std::move(willSleep);
        didWake_ = std::move(didWake);
    }
    bool isWatching() const override { return watching; }

    void simulateSleep() {
        // Calling an empty std::function throws, so a handler that was never set, or was set
        // empty, is skipped.
        if (willSleep_) {
            willSleep_();
        }
    }
    void simulateWake() {
        if (didWake_) {
            didWake_();
        }
    }

    // Only what isWatching() reports: simulateSleep() and simulateWake() call the handlers
    // whatever its value.
    bool watching = true;

  private:
    Handler willSleep_;
    Handler didWake_;
};

// held contains exactly the assertions begun and not yet ended, so a test can check for leaks by
// expecting it to be empty.
class FakePowerAssertion : public PowerAssertion {
  public:
    Result<Id> begin(const std::string& reason) override {
        if (beginError) {
            return *beginError;
        }
        // Ids count up from 1 and are not reused after end(), so ending an old id twice cannot
        // release a newer assertion. A failed begin() returns earlier and uses up no id.
        Id id = nextId++;
        held[id] = reason;
        return id;
    }
    // Erasing an unknown id does nothing.
    void end(Id id) override { held.erase(id); }

    std::map<Id, std::string> held;  // id → reason
    std::optional<Error> beginError;
    Id nextId = 1;
};

// One failure field serves both enable() and disable(). While it is set the enabled set stays as
// it was, and isEnabled() goes on answering from it.
class FakeLoginItem : public LoginItem {
  public:
    Status enable(const std::string& identifier) override {
        if (failure) {
            return *failure;
        }
        enabled.insert(identifier);
        return success();
    }
    Status disable(const std::string& identifier) override {
        if (failure) {
            return *failure;
        }
        enabled.erase(identifier);
        return success();
    }
    bool isEnabled(const std::string& identifier) const override {
        return enabled.count(identifier) > 0;
    }

    std::set<std::string> enabled;
    std::optional<Error> failure;
};

// posted is the full history and is not cut by withdrawAll(), which only raises a flag that hides
// the last entry. After post A, withdrawAll() and post B, posted holds A and B and shown() returns
// B.
class FakeLocalNotifier : public LocalNotifier {
  public:
    struct Notification {
        std::string title;
        std::string body;
    };

    bool requestAuthorization() override { return true; }
    Status post(const std::string& title, const std::string& body) override {
        // A failed post leaves both the history and the withdrawn flag alone, so shown() keeps its
        // earlier answer.
        if (failure) {
            return *failure;
        }
        posted.push_back({title, body});
        withdrawn = false;
        return success();
    }
    void withdrawAll() override { withdrawn = true; }
    // The notification on screen: each post replaces the previous one.
    std::optional<Notification> shown() const {
        // The empty check has to come first, because back() on an empty vector is undefined. The
        // || binds tighter than the ?:, so either condition gives nullopt.
        return posted.empty() || withdrawn ? std::nullopt : std::optional(posted.back());
    }

    std::vector<Notification> posted;
    bool withdrawn = false;
    std::optional<Error> failure;
};

// A clock that moves only when told. advance() moves wall and monotonic time together;
// setNow() changes the wall time alone, as a user changing the system clock would.
class FakeClock : public Clock {
  public:
    // 2026-01-01T00:00:00Z: a fixed, recent date keeps computed dates plausible.
    static constexpr std::chrono::seconds kDefaultStart{1767225600};

    explicit FakeClock(WallTime start = WallTime(kDefaultStart)) : wall_(start) {}

    WallTime now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    MonotonicTime monotonicNow() const override {
        std::lock_guard lock(mutex_);
        return monotonic_;
    }
    void setNow(WallTime wall) {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }
    // Both times move under one lock hold, so two threads advancing together cannot lose a step.
    // The casts drop any part of the duration finer than the tick of the clock in question.
    void advance(std::chrono::nanoseconds duration) {
        std::lock_guard lock(mutex_);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
        monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    }

  private:
    mutable std::mutex mutex_;
    WallTime wall_;
    // Starts an hour above zero, so a time point up to an hour before the start is still not
    // negative.
    MonotonicTime monotonic_{std::chrono::hours(1)};
};

// An in-process stand-in for the session bus: posts are recorded and delivered at once, on
// the posting thread, to this center's observers (the real bus also echoes a process's own
// signals back to it).
class FakeDistributedNotificationCenter : public DistributedNotificationCenter {
  public:
    struct Post {
        std::string name;
        std::string object;
        // Memberwise equality lets a test compare posts() with an expected list directly.
        bool operator==(const Post&) const = default;
    };

    // Matching callbacks are copied under the lock and called after it is released, because mutex_
    // is not recursive and a callback may itself post, add or remove observers. An observer
    // removed by an earlier callback of the same post therefore still receives this one, and an
    // observer added meanwhile does not.
    void post(const std::string& name, const std::string& object) override {
        std::vector<Callback> matching;
        {
            std::lock_guard lock(mutex_);
            posts_.push_back({name, object});
            for (const auto& [id, observer] : observers_) {
                if (observer.first == name) {
                    matching.push_back(observer.second);
                }
            }
        }
        for (const auto& callback : matching) {
            callback(name, object);
        }
    }
    Token addObserver(const std::string& name, Callback callback) override {
        std::lock_guard lock(mutex_);
        // Ids only grow and the map is sorted by id, so post() calls observers in the order they
        // were added.
        const Token token{nextId_++};
        observers_.emplace(token.id, std::make_pair(name, std::move(callback)));
        return token;
    }
    void removeObserver(Token token) override {
        std::lock_guard lock(mutex_);
        observers_.erase(token.id);
    }

    std::vector<Post> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Post> posts_;
    std::map<std::uint64_t, std::pair<std::string, Callback>> observers_;
    std::uint64_t nextId_ = 1;
};

// Reachability whose status the test sets; observers are notified on the main queue.
class FakeReachability : public Reachability {
  public:
    explicit FakeReachability(ReachabilityStatus initial = ReachabilityStatus::reachable)
        : status_(initial) {}

    ReachabilityStatus status() const override { return status_; }
    // The first id is 1. Registering does not report the current status; the observer hears only
    // of later setStatus() calls.
    ObserverId observe(Observer observer) override {
        observers_[++lastId_] = std::move(observer);
        return lastId_;
    }
    void removeObserver(ObserverId id) override { observers_.erase(id); }

    // Observers are told even when the status is the same as before. Each queued closure owns
    // copies of the observer and the status, so removeObserver() does not take back a notification
    // already queued, and a second setStatus() does not alter the first one's value.
    void setStatus(ReachabilityStatus status) {
        status_ = status;
        for (const auto& [id, observer] : observers_) {
            MainQueue::async([observer, status] { observer(status); });
        }
    }

  private:
    ReachabilityStatus status_;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastId_ = 0;
};

// Analytics client that records each call as {"call": name, ...arguments}.
class RecordingAnalyticsClient : public AnalyticsClient {
  public:
    void initialize(const std::string& projectToken,
                    std::chrono::milliseconds flushInterval) override {
        // A braced list whose elements are all pairs starting with a string becomes a JSON object,
        // not an array. The interval is stored as a plain number of milliseconds.
        record({{"call", "initialize"},
                {"token", projectToken},
                {"flushIntervalMs", flushInterval.count()}});
    }
    void track(const std::string& event, const nlohmann::json& properties) override {
        record({{"call", "track"}, {"event", event}, {"properties", properties}});
    }
    void timeEvent(const std::string& event) override {
        record({{"call", "timeEvent"}, {"event", event}});
    }
    void identify(const std::string& distinctId) override {
        record({{"call", "identify"}, {"distinctId", distinctId}});
    }
    void registerSuperProperties(const nlohmann::json& properties) override {
        record({{"call", "registerSuperProperties"}, {"properties", properties}});
    }
    void clearSuperProperties() override { record({{"call", "clearSuperProperties"}}); }
    void setAllowsIpGeolocation(bool allowed) override {
        record({{"call", "setAllowsIpGeolocation"}, {"allowed", allowed}});
    }
    void reset() override { record({{"call", "reset"}}); }
    // record() takes and releases mutex_ itself, so it must run before the lock below; calling it
    // with the lock held would deadlock. Opting out changes only what hasOptedOut() returns: later
    // calls are still recorded.
    void optOutTracking() override {
        record({{"call", "optOutTracking"}});
        std::lock_guard lock(mutex_);
        optedOut_ = true;
    }
    void optInTracking() override {
        record({{"call", "optInTracking"}});
        std::lock_guard lock(mutex_);
        optedOut_ = false;
    }
    bool hasOptedOut() const override {
        std::lock_guard lock(mutex_);
        return optedOut_;
    }
    void flush() override { record({{"call", "flush"}}); }

    std::vector<nlohmann::json> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The track() calls only.
    std::vector<nlohmann::json> tracked() const {
        // Works on the copy that calls() returns, so the lock is not held while filtering. Reading
        // "call" from a const object needs the key to exist, which holds because each method that
        // records puts it in.
        std::vector<nlohmann::json> out;
        for (const auto& call : calls()) {
            if (call["call"] == "track") {
                out.push_back(call);
            }
        }
        return out;
    }

  private:
    void record(nlohmann::json call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<nlohmann::json> calls_;
    bool optedOut_ = false;
};

}  // namespace qox::platform
