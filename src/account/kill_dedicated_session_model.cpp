/*
 * Posts the user's VPN username to the endpoint that ends a dedicated IP session and reduces the
 * reply to true or an error.
 */
#include "account/kill_dedicated_session_model.h"

#include "api/api_response.h"
#include "api/auth_records.h"

namespace qox::account {

KillDedicatedSessionModel::KillDedicatedSessionModel(
    std::shared_ptr<api::Networking> networkingManager, std::shared_ptr<core::User> user)
    : networkingManager_(std::move(networkingManager)), user_(std::move(user)) {}

// The username is read when this is called. The reply handler captures only the completion, so the
// model may be destroyed before the reply arrives.
void KillDedicatedSessionModel::killSession(std::function<void(Result<bool>)> completion) {
    using Reply = api::HttpResponseModel<api::GenericReponseWithHeader>;
    networkingManager_->post<Reply>(api::Endpoint::KillDedicatedIPSession,
                                    nlohmann::json{{"vpn_username", user_->vpnUsername()}},
                                    std::nullopt,
                                    [completion = std::move(completion)](Result<Reply> result) {
                                        if (result) {
                                            // The value is never false: failure shows only as an
                                            // error, so callers must test the result itself.
                                            completion(true);
                                        } else {
                                            completion(result.error());
                                        }
                                    });
}

}  // namespace qox::account
