/*
 * Signs the identity service in with a custom token that belongs to the current user. A login
 * change or a VPN account change first replaces user_ with a fresh record from the factory, then
 * looks there for a cached token. Only a login change goes on to request a token from the API when
 * none is cached. Failures to get a token or to sign in are dropped silently.
 */
#include "account/identity_token_service.h"

#include "account/account_records.h"

namespace qox::account {

HttpIdentityServiceClient::HttpIdentityServiceClient(std::shared_ptr<platform::HttpClient> http,
                                                     std::string signInUrl)
    : http_(std::move(http)), signInUrl_(std::move(signInUrl)) {}

void HttpIdentityServiceClient::signIn(const std::string& customToken) {
    // Without a client or an address, sign-in does nothing and reports nothing.
    if (!http_ || signInUrl_.empty()) {
        return;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = signInUrl_;
    request.setHeader("Content-Type", "application/json");
    request.body = nlohmann::json{{"token", customToken}}.dump();
    http_->send(std::move(request), nullptr, platform::StatusValidation(false),
                [](const platform::DataResponse&) {});
}

void HttpIdentityServiceClient::signOut() {}

// user_ is built by calling the member makeUser_, as the parameter has been moved from by then.
// This relies on makeUser_ being declared before user_.
IdentityTokenService::IdentityTokenService(std::shared_ptr<api::Networking> networking,
                                           UserFactory makeUser,
                                           std::shared_ptr<IdentityServiceClient> client)
    : networking_(std::move(networking)),
      makeUser_(std::move(makeUser)),
      client_(std::move(client)),
      user_(makeUser_()) {}

// Reads the uuid and username from user_ at the time of the call, so a caller reacting to a change
// must replace user_ first.
void IdentityTokenService::requestCustomToken(std::function<void(Result<std::string>)> completion) {
    const nlohmann::json parameters = {{"uuid", user_->uuid()}, {"username", user_->vpnUsername()}};
    networking_->post<CustomToken>(api::Endpoint::FirebaseToken, parameters, std::nullopt,
                                   [completion = std::move(completion)](Result<CustomToken> reply) {
                                       if (reply) {
                                           completion(reply.value().token);
                                       } else {
                                           completion(reply.error());
                                       }
                                   });
}

void IdentityTokenService::signIn(const std::string& customToken) {
    client_->signIn(customToken);
}

void IdentityTokenService::signOut() {
    client_->signOut();
}

void IdentityTokenService::loginChanged(const std::any& object) {
    // The pointer form of any_cast gives null for another type instead of throwing; an int 1 is
    // ignored too.
    const bool* signedIn = std::any_cast<bool>(&object);
    if (signedIn == nullptr) {
        return;
    }
    if (!*signedIn) {
        signOut();
        return;
    }
    user_ = makeUser_();
    if (auto cached = user_->firestoreToken()) {
        signIn(*cached);
        return;
    }
    // Captures the client and not this, so the reply can still sign in after the service is gone.
    requestCustomToken([client = client_](Result<std::string> token) {
        if (token) {
            client->signIn(token.value());
        }
    });
}

void IdentityTokenService::vpnAccountChanged() {
    // Set through the old record, before the new one is built and asked for its token.
    user_->setReadNotificationsFromFirestoreCache(true);
    user_ = makeUser_();
    // Without a cached token nothing is sent, and the identity service keeps the sign-in it had.
    if (auto cached = user_->firestoreToken()) {
        signIn(*cached);
    }
}

}  // namespace qox::account
