// The sign-in: the redirect, the code exchange, the profile and the completion.
#include "account/user_authentication.h"

#include "account/profile_model.h"
#include "platform/ascii_text.h"
#include "platform/log.h"

namespace qox::account {

namespace {

using Event = core::EventTracker::Event;

// Every failure in the sign-in steps ends in this one kind, so only the carried error tells a
// refused redirect from a failed exchange, decryption or profile.
AuthenticationCase userInfoError(Error error) {
    return AuthenticationCase{AuthenticationCase::Kind::UserInfoError, std::move(error)};
}

}  // namespace

// The constructor is private, so callers get an object that a shared_ptr already owns; without
// such an owner, shared_from_this() in the request steps would throw std::bad_weak_ptr.
std::shared_ptr<UserAuthentication> UserAuthentication::create(Dependencies dependencies) {
    return std::shared_ptr<UserAuthentication>(new UserAuthentication(std::move(dependencies)));
}

UserAuthentication::UserAuthentication(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

platform::NotificationCenter& UserAuthentication::center() const {
    return deps_.center ? *deps_.center : platform::NotificationCenter::defaultCenter();
}

std::vector<VPNAccount> UserAuthentication::vpnAccounts() const {
    return deps_.preference->vpnAccounts<VPNAccount>();
}

// An empty stored name returns before the search, so it cannot match an account whose own name is
// empty. The comparison is exact, including case, and no match also gives nullopt.
std::optional<VPNAccount> UserAuthentication::currentAccount() const {
    const std::string name = deps_.user->vpnUsername();
    if (name.empty()) {
        return std::nullopt;
    }
    for (const auto& account : vpnAccounts()) {
        if (account.username == name) {
            return account;
        }
    }
    return std::nullopt;
}

void UserAuthentication::handleOAuthRedirect(const std::string& url, CodeGrant& grant,
                                             SignInCompletion completion) {
    // Tracked before the check, so refused redirects are counted as well.
    deps_.eventTracker->track(Event::appRouteWebLogin);
    auto authorization = grant.handleRedirect(url);
    if (!authorization) {
        platform::Log::line("UserAuthentication", "Sign-in answer refused: " +
                                                      authorization.error().localizedDescription);
        completion(userInfoError(authorization.error()));
        return;
    }
    // The exchange copies what it needs into its JSON before returning, so the local authorization
    // may go out of scope while the request is pending. The lambda is mutable so that completion
    // can be moved on.
    exchangeAuthorizationCode(
        authorization.value(), [self = shared_from_this(), completion = std::move(completion)](
                                   Result<api::TokenResponse> result) mutable {
            self->handleTokenResponse(std::move(result), std::move(completion));
        });
}

void UserAuthentication::exchangeAuthorizationCode(
    const AuthorizationResponse& authorization,
    std::function<void(Result<api::TokenResponse>)> completion) {
    // The code, client id and verifier must come from the same authorization: under PKCE the
    // server accepts a code only with the verifier whose challenge opened it, and OAuth also
    // expects the redirect URI used there.
    const nlohmann::json parameters = {{"authorization_code", authorization.code},
                                       {"realm", kRealm},
                                       {"client_id", authorization.clientId},
                                       {"redirect_uri", deps_.redirectUri},
                                       {"code_verifier", authorization.codeVerifier}};
    deps_.networkingManager->post<api::TokenResponse>(api::Endpoint::authToken, parameters,
                                                      std::nullopt, std::move(completion));
}

void UserAuthentication::handleTokenResponse(Result<api::TokenResponse> result,
                                             SignInCompletion completion) {
    if (!result) {
        completion(userInfoError(result.error()));
        return;
    }
    const auto& code = result.value().body.code;
    // The token set arrives encrypted in the reply's code member. A missing code and a failed
    // decryption both leave plain empty and end in the same error.
    auto plain = code ? deps_.decryptor->aesGcmDecrypted(*code) : std::nullopt;
    if (!plain) {
        completion(userInfoError(
            Error{"UserAuthentication", 0, "decryptJSON is nil", nlohmann::json::object()}));
        return;
    }
    auto json = api::parseJson(*plain);
    // A parse error is carried over into the AuthObject result, so the single check below covers
    // both malformed JSON and a token set that does not decode.
    auto set = json ? api::AuthObject::decode(json.value()) : Result<api::AuthObject>(json.error());
    if (!set) {
        completion(userInfoError(set.error()));
        return;
    }
    // Saved before the profile is requested, because the request interceptor takes the bearer from
    // the token store as a request goes out.
    deps_.tokens->saveTokens(set.value(), false);
    requestProfile([self = shared_from_this(),
                    completion = std::move(completion)](Result<Profile> profile) mutable {
        self->handleSignInProfile(
            std::move(profile), [self, completion = std::move(completion)](Result<Profile> stored) {
                if (!stored) {
                    // No half sign-in: the tokens of a login whose profile failed do not stay.
                    self->deps_.tokens->resetTokens();
                    completion(userInfoError(stored.error()));
                    return;
                }
                completion(AuthenticationCase{AuthenticationCase::Kind::SingleSubscription, {}});
            });
    });
}

void UserAuthentication::requestProfile(std::function<void(Result<Profile>)> completion) {
    deps_.networkingManager->get<Profile>(api::Endpoint::UserInfo1, std::nullopt, std::nullopt,
                                          std::move(completion));
}

// The profile is stored before completion runs, so the callback can rely on the stores being up to
// date. A failed result writes nothing and is passed on unchanged.
void UserAuthentication::handleSignInProfile(Result<Profile> result,
                                             std::function<void(Result<Profile>)> completion) {
    if (result) {
        storeProfile(result.value().body);
    }
    completion(std::move(result));
}

void UserAuthentication::storeProfile(const api::ProfileResponseModel& profile) {
    auto& user = *deps_.user;
    user.setLoginUsername(profile.vpnUsername);
    user.setEmail(profile.email);
    user.setUsername(profile.vpnUsername);
    user.setLoginMethod(std::string("email"));
    user.setClientId(profile.client_id.value_or(0));
    // The member-area links name the account by this identifier; without it the site refuses
    // them. A profile without one leaves what is stored.
    if (profile.uuid && !profile.uuid->empty()) user.setUuid(profile.uuid);
    // Lowercasing first makes the lookup independent of the server's letter case; a type it does
    // not know becomes Empty rather than failing the sign-in.
    user.setClientType(core::User::clientTypeFromRaw(platform::asciiLowercased(profile.clientType))
                           .value_or(core::User::ClientType::Empty));
    user.setTrial(false);
    // Unlike the uuid, a missing detail is overwritten with a default record, so nothing of an
    // earlier profile's dedicated IP stays behind.
    const api::DedicatedIPDetail detail =
        profile.dedicatedIPDetail.value_or(api::DedicatedIPDetail{});
    user.setDedicatedIPDetail<nlohmann::json>(detail.encode());
    storeActiveAddons(user, profile);
    VPNAccount account;
    account.username = profile.vpnUsername;
    account.status = profile.status;
    account.billingCycle = profile.billingCycle;
    account.expiryDate = profile.expiryDate;
    // Replaces the whole list with this one account. paymentGateway and expiryReason were not set
    // above and are stored as empty text, which still meets the reader's demand for every key.
    deps_.preference->setVpnAccounts(std::vector<VPNAccount>{account});
}

void UserAuthentication::completeLogin() {
    center().post(kShowDashboard, std::any(true));
    // Signed in before the core set-up reruns: it clears the SDK's credential for a signed-out
    // user, and would drop the one the account selection just gave.
    deps_.user->setLoggedIn(true);
    center().post(kFetchNotifications);
    deps_.user->setIsUserNotMigratedToFA(false);
    // Both must be empty: a login with stored accounts but no current name is not reported as
    // lacking a subscription and goes on to the status check.
    if (deps_.user->vpnUsername().empty() && vpnAccounts().empty()) {
        deps_.alerts->showNoSubscription();
        return;
    }
    switch (deps_.user->status()) {
        case core::User::Status::Expired:
            deps_.alerts->showUserExpired();
            break;
        case core::User::Status::Disabled:
            deps_.alerts->showUserDisabled();
            break;
        default:
            break;
    }
}

}  // namespace qox::account
