#pragma once

// Small test doubles of the platform interfaces. Bigger ones live next to their interface
// (recording_http_client.h).

#include "platform/analytics_client.h"
#include "platform/main_queue.h"
#include "platform/reachability.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qox::platform {

// Reachability whose status the test sets; observers are notified on the main queue.
class FakeReachability : public Reachability {
  public:
    explicit FakeReachability(ReachabilityStatus initial = ReachabilityStatus::reachable)
        : status_(initial) {}

    ReachabilityStatus status() const override { return status_; }
    ObserverId observe(Observer observer) override {
        observers_[++lastId_] = std::move(observer);
        return lastId_;
    }
    void removeObserver(ObserverId id) override { observers_.erase(id); }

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
