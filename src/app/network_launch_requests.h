/*
 * Declares the start-up's implementation of the launch request interface: it holds the shared
 * request layer and two callables that yield the preferences and the user, and overrides the
 * update check, the profile refresh and the dedicated IP lookup.
 */
#pragma once

#include "api/networking.h"
#include "core/app_preferences.h"
#include "core/user.h"
#include "ui/launch/initial_model.h"

#include <functional>
#include <memory>

namespace qox::app {

// The start-up's requests through the process-wide request layer.
class NetworkLaunchRequests : public launch::LaunchRequests {
  public:
    NetworkLaunchRequests(std::shared_ptr<api::Networking> networking,
                          std::function<std::shared_ptr<core::AppPreferences>()> appPreferences,
                          std::function<std::shared_ptr<core::User>()> user);

    void checkForUpdate(bool silent) override;
    void refreshProfile() override;
    void fetchDedicatedIp(
        const std::string& username, const std::string& uuid,
        std::function<void(Result<launch::DedicatedIpResponseModel>)> done) override;

  private:
    std::shared_ptr<api::Networking> networking_;
    // Stored as callables, so a pointer is obtained by calling; an empty one throws
    // std::bad_function_call.
    std::function<std::shared_ptr<core::AppPreferences>()> appPreferences_;
    std::function<std::shared_ptr<core::User>()> user_;
};

}  // namespace qox::app
