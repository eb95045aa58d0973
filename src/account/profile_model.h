#pragma once

#include "api/api_response.h"
#include "api/networking.h"
#include "api/profile_records.h"
#include "core/user.h"

#include <functional>
#include <memory>

namespace qox::account {

// The reply's active add-ons into the user record, where the dashboard and the profile screen
// look for the ones the account holds; a reply that does not list them leaves what is stored.
void storeActiveAddons(core::User& user, const api::ProfileResponseModel& profile);

// The profile store: every profile reply of the profile screen, the start-up and the
// dashboard passes through here, so the user record holds the account's fields before the
// requester sees them.
class ProfileModel {
  public:
    using Profile = api::HttpResponseModel<api::ProfileResponseModel>;

    ProfileModel(std::shared_ptr<api::Networking> networkingManager,
                 std::shared_ptr<core::User> user);

    void handleProfileResponse(Result<Profile> result,
                               const std::function<void(Result<Profile>)>& completion);
    void saveProfile(const api::ProfileResponseModel& profile);
    // GET of the profile through the store.
    void loadProfile(std::function<void(Result<Profile>)> completion);

    core::User& user() const { return *user_; }

  private:
    std::shared_ptr<api::Networking> networkingManager_;
    std::shared_ptr<core::User> user_;
};

}  // namespace qox::account
