#include "app/network_launch_requests.h"

#include "account/profile_model.h"
#include "app/qox_vpn_service.h"

namespace qox::app {

NetworkLaunchRequests::NetworkLaunchRequests(
    std::shared_ptr<api::Networking> networking,
    std::function<std::shared_ptr<core::AppPreferences>()> appPreferences,
    std::function<std::shared_ptr<core::User>()> user)
    : networking_(std::move(networking)),
      appPreferences_(std::move(appPreferences)),
      user_(std::move(user)) {}

void NetworkLaunchRequests::checkForUpdate(bool silent) {
    QoxVPNService::checkForUpdate(silent, *networking_, appPreferences_(), {});
}

void NetworkLaunchRequests::refreshProfile() {
    auto model = std::make_shared<account::ProfileModel>(networking_, user_());
    // The model stores the profile; the completion only keeps it alive until then.
    model->loadProfile([model](auto) {});
}

void NetworkLaunchRequests::fetchDedicatedIp(
    const std::string& username, const std::string& uuid,
    std::function<void(Result<launch::DedicatedIpResponseModel>)> done) {
    // The detail is the envelope's body itself, with no wrapper of its own.
    networking_->get<launch::DedicatedIpResponseModel>(
        api::Endpoint::DedicatedIp, nlohmann::json{{"username", username}, {"uuid", uuid}},
        std::nullopt, std::move(done));
}

}  // namespace qox::app
