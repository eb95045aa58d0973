#pragma once

#include "platform/clock.h"
#include "platform/distributed_notification_center.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Test doubles for the platform interfaces. They never spin threads or touch the system.
namespace qox::platform {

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
    void advance(std::chrono::nanoseconds duration) {
        std::lock_guard lock(mutex_);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
        monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    }

  private:
    mutable std::mutex mutex_;
    WallTime wall_;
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
        bool operator==(const Post&) const = default;
    };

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

}  // namespace qox::platform
