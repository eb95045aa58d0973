#pragma once

#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qox::platform {

struct Notification {
    std::string name;
    std::any object;
    nlohmann::json userInfo;                      // null when the poster gave none
    std::map<std::string, std::any> userObjects;  // user info that is not JSON
    const void* sender = nullptr;                 // the poster's identity, for sender filters
};

// Delivery of named notifications inside the process, with Foundation's semantics:
// post() runs the matching observers synchronously on the posting thread, in registration
// order. An observer that asked for the main queue runs at once when the post happens on the
// main thread and is queued with MainQueue::async otherwise.
//
// Thread-safe. No lock is held while observers run, so observers may post, add and remove
// observers. An observer removed during a delivery, by itself or another observer, is not
// called afterwards (also not from a still queued main-queue hop); an observer added during a
// delivery first hears the next post. Removal racing with a post on another thread may see
// one call that had already started.
class NotificationCenter {
  public:
    using Block = std::function<void(const Notification&)>;

  private:
    struct Shared;  // observer list, shared with scoped observers so they may outlive us

  public:
    enum class Delivery { PostingThread, MainQueue };

    class ObserverToken {
      public:
        ObserverToken() = default;
        bool isValid() const { return id_ != 0; }
        bool operator==(const ObserverToken&) const = default;

      private:
        friend class NotificationCenter;
        explicit ObserverToken(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };

    // Removes its observer when it goes away; works even after the center is gone.
    class ScopedObserver {
      public:
        ScopedObserver() = default;
        ~ScopedObserver() { reset(); }
        ScopedObserver(ScopedObserver&& other) noexcept;
        ScopedObserver& operator=(ScopedObserver&& other) noexcept;
        ScopedObserver(const ScopedObserver&) = delete;
        ScopedObserver& operator=(const ScopedObserver&) = delete;

        void reset();
        bool isActive() const { return token_.isValid(); }

      private:
        friend class NotificationCenter;
        ScopedObserver(std::weak_ptr<Shared> center, ObserverToken token)
            : center_(std::move(center)), token_(token) {}
        std::weak_ptr<Shared> center_;
        ObserverToken token_;
    };

    // Posts into its center while that exists and drops the post once it is gone. Work that
    // finishes on another thread (an SDK answer, a worker's result) posts through one, so it
    // never reaches a center whose owner went away first.
    class Poster {
      public:
        Poster() = default;
        // A center converts to its poster, so a holder can take either.
        Poster(const NotificationCenter& center) : Poster(center.poster()) {}  // NOLINT
        void post(Notification notification) const;
        void post(std::string name, std::any object = {}, nlohmann::json userInfo = nullptr,
                  const void* sender = nullptr) const;

      private:
        friend class NotificationCenter;
        explicit Poster(std::weak_ptr<Shared> center) : center_(std::move(center)) {}
        std::weak_ptr<Shared> center_;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide center components announce their events on.
    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null sender accepts every sender. Senders compare
    // by address only.
    ObserverToken addObserver(std::string name, const void* sender, Delivery delivery, Block block);
    ObserverToken addObserver(std::string name, Block block) {
        return addObserver(std::move(name), nullptr, Delivery::PostingThread, std::move(block));
    }
    [[nodiscard]] ScopedObserver addScopedObserver(std::string name, const void* sender,
                                                   Delivery delivery, Block block);
    [[nodiscard]] ScopedObserver addScopedObserver(std::string name, Block block) {
        return addScopedObserver(std::move(name), nullptr, Delivery::PostingThread,
                                 std::move(block));
    }
    // Unknown or already removed tokens are ignored.
    void removeObserver(ObserverToken token);

    void post(Notification notification);
    void post(std::string name, std::any object = {}, nlohmann::json userInfo = nullptr,
              const void* sender = nullptr);
    // A handle that posts here only while this center exists.
    Poster poster() const { return Poster(state_); }

  private:
    static void deliver(Shared& state, Notification notification);
    static Notification make(std::string name, std::any object, nlohmann::json userInfo,
                             const void* sender);

    std::shared_ptr<Shared> state_;
};

}  // namespace qox::platform
