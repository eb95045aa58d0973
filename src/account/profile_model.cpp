/*
 * Copies a profile reply into the user record before passing the reply on to whoever asked for it.
 * A loaded profile takes the same path as one handed in from elsewhere: save on success, then run
 * the completion. A failed reply leaves the record untouched and still reaches the completion.
 */
#include "account/profile_model.h"

#include "platform/ascii_text.h"

namespace qox::account {

void storeActiveAddons(core::User& user, const api::ProfileResponseModel& profile) {
    // An absent list is not the same as an empty one: an empty list is passed on to the user
    // record.
    if (!profile.activeAddons) return;
    std::vector<nlohmann::json> addons;
    addons.reserve(profile.activeAddons->size());
    for (const auto& addon : *profile.activeAddons) addons.push_back(addon.encode());
    user.setActiveAddons(addons);
}

ProfileModel::ProfileModel(std::shared_ptr<api::Networking> networkingManager,
                           std::shared_ptr<core::User> user)
    : networkingManager_(std::move(networkingManager)), user_(std::move(user)) {}

void ProfileModel::handleProfileResponse(Result<Profile> result,
                                         const std::function<void(Result<Profile>)>& completion) {
    if (result) {
        // Saving has to come first, as the result is moved away below.
        saveProfile(result.value().body);
    }
    completion(std::move(result));
}

void ProfileModel::saveProfile(const api::ProfileResponseModel& profile) {
    auto& user = *user_;
    user.setEmail(profile.email);
    user.setUsername(profile.vpnUsername);
    // The profile's own rule: a status that is no raw value is stored as inactive.
    user.setStatus(
        core::User::statusFromRaw(profile.status).value_or(core::User::Status::Inactive));
    user.setSignUpDate(profile.signupDate);
    user.setBillingCycle(profile.billingCycle);
    user.setExpiryDate(profile.expiryDate);
    user.setBillingPlan(profile.billingPlan);
    // Lowercasing makes the match independent of the reply's letter case. Text that names no
    // client type becomes Empty, which LoginModel answers with the subscription alert after a
    // password failure.
    user.setClientType(core::User::clientTypeFromRaw(platform::asciiLowercased(profile.clientType))
                           .value_or(core::User::ClientType::Empty));
    user.setTrial(false);
    storeActiveAddons(user, profile);
}

void ProfileModel::loadProfile(std::function<void(Result<Profile>)> completion) {
    // The callback works on a copy of the model, whose shared pointers keep the user record alive
    // even if the original is destroyed before the reply.
    networkingManager_->get<Profile>(
        api::Endpoint::UserInfo1, nlohmann::json::object(), std::nullopt,
        [model = *this, completion = std::move(completion)](Result<Profile> result) mutable {
            model.handleProfileResponse(std::move(result), completion);
        });
}

}  // namespace qox::account
