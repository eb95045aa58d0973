/*
 * Serves the same interfaces as the store-backed classes, but reads through the core's User and
 * AppPreferences and reports through its EventTracker. Any of these pointers may be null; the call
 * then returns its default or does nothing.
 */
#include "api/core_adapters.h"

#include "platform/log.h"

namespace qox::api {

CoreUserInfoSource::CoreUserInfoSource(std::shared_ptr<core::User> user,
                                       std::shared_ptr<core::AppPreferences> appPreferences)
    : user_(std::move(user)), appPreferences_(std::move(appPreferences)) {}

std::int64_t CoreUserInfoSource::clientId() const {
    return user_ ? user_->clientId() : 0;
}

std::string CoreUserInfoSource::preferredLanguageCode() const {
    // The settings object yields an optional, so "en" stands in both for absent settings and for a
    // language that was not chosen.
    auto code = appPreferences_ ? appPreferences_->preferredLanguageCode() : std::nullopt;
    return code.value_or("en");
}

void CoreUserInfoSource::setApiAccessToken(const std::string& key, const std::string& token) {
    // The keychain is reached through the settings, so both pointers are checked before the write.
    if (!appPreferences_ || !appPreferences_->keychain()) {
        return;
    }
    if (auto stored = appPreferences_->keychain()->set(key, token); !stored) {
        platform::Log::line("Networking",
                            "Could not keep the API token: " + stored.error().localizedDescription);
    }
}

CoreApiEventSink::CoreApiEventSink(std::shared_ptr<core::EventTracker> tracker)
    : tracker_(std::move(tracker)) {}

void CoreApiEventSink::trackApiResponseTime(const std::string& host, const std::string& path,
                                            double milliseconds) {
    if (tracker_) {
        tracker_->track(
            core::EventTracker::Event::appApiResponseTime,
            nlohmann::json{{"host", host}, {"path", path}, {"response_time", milliseconds}});
    }
}

}  // namespace qox::api
