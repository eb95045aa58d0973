#pragma once

#include "api/networking.h"
#include "core/user.h"
#include "platform/http_client.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace qox::account {

// The identity service the custom token signs in to.
class IdentityServiceClient {
  public:
    virtual ~IdentityServiceClient() = default;
    // Outcomes are not used: both end silently.
    virtual void signIn(const std::string& customToken) = 0;
    virtual void signOut() = 0;
};

// POSTs {"token": …} to the deployment's identity-service address; sign-out only forgets.
class HttpIdentityServiceClient : public IdentityServiceClient {
  public:
    HttpIdentityServiceClient(std::shared_ptr<platform::HttpClient> http, std::string signInUrl);
    void signIn(const std::string& customToken) override;
    void signOut() override;

  private:
    std::shared_ptr<platform::HttpClient> http_;
    std::string signInUrl_;
};

// Keeps the identity service signed in as the current user. Dormant: nothing creates it or
// registers its handlers; this is what they do when called.
class IdentityTokenService {
  public:
    // Builds a fresh user record over the standard stores.
    using UserFactory = std::function<std::shared_ptr<core::User>()>;

    IdentityTokenService(std::shared_ptr<api::Networking> networking, UserFactory makeUser,
                         std::shared_ptr<IdentityServiceClient> client);

    void requestCustomToken(std::function<void(Result<std::string>)> completion);
    void signIn(const std::string& customToken);
    void signOut();
    // `object` is the sign-in flag of "UserPreferences.LoggedInChanged"; anything else is ignored.
    void loginChanged(const std::any& object);
    void vpnAccountChanged();

  private:
    std::shared_ptr<api::Networking> networking_;
    UserFactory makeUser_;
    std::shared_ptr<IdentityServiceClient> client_;
    std::shared_ptr<core::User> user_;
};

}  // namespace qox::account
