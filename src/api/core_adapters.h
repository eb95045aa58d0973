#pragma once

#include "api/api_services.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/user.h"

#include <memory>

// The request layer's narrow services over the application core's own stores and tracker.
namespace qox::api {

// The client id from the user record, the language and the per-scope API tokens from the app
// settings (its keychain, prefix "AppPreferences").
class CoreUserInfoSource : public UserInfoSource {
  public:
    CoreUserInfoSource(std::shared_ptr<core::User> user,
                       std::shared_ptr<core::AppPreferences> appPreferences);

    std::int64_t clientId() const override;
    std::string preferredLanguageCode() const override;
    void setApiAccessToken(const std::string& key, const std::string& token) override;

  private:
    std::shared_ptr<core::User> user_;
    std::shared_ptr<core::AppPreferences> appPreferences_;
};

// Event 25, "app_api_response_time", through the core's tracker.
class CoreApiEventSink : public ApiEventSink {
  public:
    explicit CoreApiEventSink(std::shared_ptr<core::EventTracker> tracker);
    void trackApiResponseTime(const std::string& host, const std::string& path,
                              double milliseconds) override;

  private:
    std::shared_ptr<core::EventTracker> tracker_;
};

}  // namespace qox::api
