/*
 * Passes each posted notification to the observers whose name and sender filters match. Every post
 * ends in deliver, which copies the matching observers under the list's lock and then calls or
 * queues them without it. The center owns the list, while scoped observers and posters hold it
 * weakly, so neither keeps it alive. Removal and delivery meet in each observer's active flag.
 */
#include "platform/notification_center.h"

#include "platform/main_queue.h"
#include "platform/observer_list.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qox::platform {

namespace {

// Held by shared pointer, so a snapshot or a queued call keeps the block alive after the observer
// has left the list.
struct Observer {
    std::uint64_t id = 0;
    std::string name;
    const void* sender = nullptr;
    NotificationCenter::Delivery delivery = NotificationCenter::Delivery::PostingThread;
    NotificationCenter::Block block;
    // Cleared on removal; checked right before every call because deliveries work on a
    // snapshot taken without the lock held.
    std::atomic<bool> active{true};
};

}  // namespace

struct NotificationCenter::Shared : ObserverList<Observer> {};

// The exchange leaves the source with an invalid token, so its destructor removes nothing and its
// isActive turns false.
NotificationCenter::ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : center_(std::move(other.center_)), token_(std::exchange(other.token_, ObserverToken())) {}

NotificationCenter::ScopedObserver& NotificationCenter::ScopedObserver::operator=(
    ScopedObserver&& other) noexcept {
    if (this != &other) {
        // Drops the observer held so far; overwriting the token first would leave it registered
        // with no handle to remove it.
        reset();
        center_ = std::move(other.center_);
        token_ = std::exchange(other.token_, ObserverToken());
    }
    return *this;
}

void NotificationCenter::ScopedObserver::reset() {
    // The lock fails once the list is gone, and then there is nothing to remove.
    if (auto center = center_.lock(); center && token_.isValid()) {
        center->remove(token_.id_);
    }
    center_.reset();
    token_ = ObserverToken();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<Shared>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name,
                                                                  const void* sender,
                                                                  Delivery delivery, Block block) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->delivery = delivery;
    observer->block = std::move(block);
    // Filled in completely before add, since a post on another thread may see the observer as soon
    // as it is listed.
    return ObserverToken(state_->add(observer));
}

NotificationCenter::ScopedObserver NotificationCenter::addScopedObserver(std::string name,
                                                                         const void* sender,
                                                                         Delivery delivery,
                                                                         Block block) {
    return ScopedObserver(state_, addObserver(std::move(name), sender, delivery, std::move(block)));
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (token.isValid()) {
        state_->remove(token.id_);
    }
}

// Leaves userObjects empty; a poster that needs it fills a Notification and calls the overload
// that takes one.
Notification NotificationCenter::make(std::string name, std::any object, nlohmann::json userInfo,
                                      const void* sender) {
    Notification notification;
    notification.name = std::move(name);
    notification.object = std::move(object);
    notification.userInfo = std::move(userInfo);
    notification.sender = sender;
    return notification;
}

void NotificationCenter::post(std::string name, std::any object, nlohmann::json userInfo,
                              const void* sender) {
    deliver(*state_, make(std::move(name), std::move(object), std::move(userInfo), sender));
}

void NotificationCenter::post(Notification notification) {
    deliver(*state_, std::move(notification));
}

void NotificationCenter::Poster::post(Notification notification) const {
    // Held for the delivery: the center may go meanwhile, its observer list stays.
    if (auto state = center_.lock()) {
        deliver(*state, std::move(notification));
    }
}

void NotificationCenter::Poster::post(std::string name, std::any object, nlohmann::json userInfo,
                                      const void* sender) const {
    post(make(std::move(name), std::move(object), std::move(userInfo), sender));
}

void NotificationCenter::deliver(Shared& state, Notification notification) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& observer : state.observers) {
            // An observer with an empty name and a null sender gets every post. One that filters
            // on a sender does not get a post whose sender is null.
            if ((observer->name.empty() || observer->name == notification.name) &&
                (observer->sender == nullptr || observer->sender == notification.sender)) {
                matching.push_back(observer);
            }
        }
    }
    if (matching.empty()) {
        return;
    }
    // Shared, not copied, for the observers whose call is queued to the main thread.
    auto shared = std::make_shared<const Notification>(std::move(notification));
    for (const auto& observer : matching) {
        // An observer called earlier in this loop may have removed this one.
        if (!observer->active.load()) {
            continue;
        }
        // A queued observer can run after ones registered later: posted from a worker thread, a
        // MainQueue observer registered first may be called after a PostingThread observer
        // registered second.
        if (observer->delivery == Delivery::MainQueue && !MainQueue::isCurrentThread()) {
            MainQueue::async([observer, shared] {
                // Checked again because the observer may be removed between queueing and this
                // turn.
                if (observer->active.load()) {
                    observer->block(*shared);
                }
            });
        } else {
            // Runs inside post, so a slow block delays the poster and the observers after it.
            observer->block(*shared);
        }
    }
}

}  // namespace qox::platform
