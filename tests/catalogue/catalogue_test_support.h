#pragma once

#include "catalogue/favorites_store.h"
#include "catalogue/server.h"
#include "core/event_tracker.h"
#include "platform/fakes.h"
#include "store_test_support.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qox::catalogue::test {

class NullTracking : public core::EventTracking {
  public:
    bool allowsIPGeolocation() const override { return false; }
    void setAllowsIPGeolocation(bool) override {}
    void startTiming(const std::string&) override {}
    void send(const std::optional<std::string>&, const std::optional<nlohmann::json>&) override {}
    void identify(const std::string&, bool, std::function<void()>) override {}
    void setCommonProperties(const nlohmann::json&) override {}
    void clearCommonProperties() override {}
    void resetAnalytics(std::function<void()>) override {}
};

// Keeps every tracked event with the caller's own properties.
class RecordingTracker : public core::EventTracker {
  public:
    explicit RecordingTracker(std::shared_ptr<platform::UserDefaults> defaults)
        : EventTracker(std::make_shared<NullTracking>(), std::move(defaults), "PRODUCTION",
                       "GroupA", std::make_shared<platform::FakeClock>()) {}
    void track(Event event, const std::optional<nlohmann::json>& properties) override {
        std::lock_guard lock(mutex_);
        events.emplace_back(event, properties.value_or(nlohmann::json()));
    }
    std::vector<std::pair<Event, nlohmann::json>> events;

  private:
    std::mutex mutex_;
};

inline Server country(const std::string& code, const std::string& name) {
    return Server(code, name, ServerType::Country, code);
}

inline Server city(const std::string& id, const std::string& name, const std::string& code) {
    return Server(id, name, ServerType::City, code);
}

inline std::vector<std::string> ids(const std::vector<Server>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(server.id);
    return out;
}

inline std::vector<std::string> ids(const std::vector<ServerPtr>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(server->id);
    return out;
}

// Stores in a temp folder, signed in as "alice", with a shared list lock.
struct CatalogueFixture {
    CatalogueFixture() {
        (void)stores.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
    }
    core::store_test::StoreFixture stores;
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::shared_ptr<core::AppPreferences> appPreferences =
        std::make_shared<core::AppPreferences>(stores.appPreferences());
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>(stores.defaults);
    std::shared_ptr<std::recursive_mutex> lock = std::make_shared<std::recursive_mutex>();
    FavoritesStore favorites{preferences, appPreferences, tracker, lock, stores.center};

    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& note : stores.posts) n += note.name == name ? 1 : 0;
        return n;
    }
};

}  // namespace qox::catalogue::test
