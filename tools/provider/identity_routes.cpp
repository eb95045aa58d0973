// The identity service's custom-token sign-in, and seeding logins for the real executables.
#include "provider/account_api.h"
#include "provider/control_routes.h"
#include "provider/envelope.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"
#include "provider/token_issuer.h"

namespace qox::provider {

namespace {

// A VPN account from its control form; the user name and password are required.
std::optional<VpnAccount> vpnAccountFrom(const nlohmann::json& json) {
    // The caller has already checked that the entry is an object. Nothing is returned without both
    // credentials, and userFrom then refuses the whole login.
    VpnAccount account;
    account.username = stringMember(json, "username");
    account.password = stringMember(json, "password");
    if (account.username.empty() || account.password.empty()) {
        return std::nullopt;
    }
    // Copies a text only when it is not empty, so a missing member leaves the default that
    // VpnAccount gives the field. An empty text therefore cannot be used to clear one.
    auto text = [&json](const char* key, std::string& out) {
        if (auto value = stringMember(json, key); !value.empty()) {
            out = value;
        }
    };
    text("status", account.status);
    text("billing_cycle", account.billingCycle);
    text("payment_gateway", account.paymentGateway);
    text("expiry_date", account.expiryDate);
    text("expiry_reason", account.expiryReason);
    // Only a JSON true or false counts; the text "true" is ignored and the default stays.
    if (auto it = json.find("migrated_to_email"); it != json.end() && it->is_boolean()) {
        account.migratedToEmail = it->get<bool>();
    }
    return account;
}

// A login from its control form: "login", "password" and at least one VPN account.
std::optional<AccountUser> userFrom(const nlohmann::json& json, std::string& why) {
    // Checks run in order and the first failure sets `why`, which the accounts route sends back as
    // its error. On success `why` is left as it was.
    AccountUser user;
    user.login = stringMember(json, "login");
    user.password = stringMember(json, "password");
    if (user.login.empty() || user.password.empty()) {
        why = "login and password are required";
        return std::nullopt;
    }
    auto accounts = json.find("vpn_accounts");
    // The comparison with end() has to come first, because a missing member gives an iterator that
    // must not be dereferenced.
    if (accounts == json.end() || !accounts->is_array() || accounts->empty()) {
        why = "vpn_accounts must list at least one account";
        return std::nullopt;
    }
    for (const auto& entry : *accounts) {
        // An entry that is not an object is treated like one without credentials. One bad entry
        // refuses the whole login, so no login is stored with part of its accounts.
        auto account = entry.is_object() ? vpnAccountFrom(entry) : std::nullopt;
        if (!account) {
            why = "every VPN account needs a username and a password";
            return std::nullopt;
        }
        user.vpnAccounts.push_back(std::move(*account));
    }
    if (auto it = json.find("client_id"); it != json.end() && it->is_number_integer()) {
        user.clientId = it->get<long long>();
    }
    // A login without a uuid gets a random one, since the custom-token sign-in returns it as
    // localId.
    user.uuid = stringMember(json, "uuid");
    if (user.uuid.empty()) {
        user.uuid = randomHex(16);
    }
    // Derived, so it must follow the reading of client_id: a client_id of 42 gives "cus-42".
    // Without an integer there, the default clientId is used.
    user.customerId = "cus-" + std::to_string(user.clientId);
    // Each key is paired with a pointer to the field it fills, under the same rule as for VPN
    // accounts: an empty or missing text keeps the default.
    for (auto [key, field] :
         {std::pair{"status", &user.status}, std::pair{"client_type", &user.clientType},
          std::pair{"legacy_api_token", &user.legacyApiToken}}) {
        if (auto value = stringMember(json, key); !value.empty()) {
            *field = value;
        }
    }
    return user;
}

}  // namespace

// The handler keeps a reference to `state`, which must therefore outlive any request the server
// can still pass to it.
void registerIdentityRoutes(ProviderServer& server, AccountState& state) {
    // Signs the identity client in with a custom token; only tokens this server handed out
    // through the identity-token endpoint are accepted.
    server.post("/identity/v1/signInWithCustomToken",
                [&state](const ProviderRequest& request, ProviderReply& reply) {
                    auto body = request.json();
                    // A body that is unreadable or not an object becomes an empty token, so it
                    // ends in the same 401 as an unknown one.
                    const std::string token =
                        body && body->is_object() ? stringMember(*body, "token") : std::string();
                    // Two steps, from token to login and from login to user. If either finds
                    // nothing the sign-in is refused, so a token whose login has no user is not
                    // enough.
                    auto login = token.empty() ? std::nullopt : state.loginOfCustomToken(token);
                    auto user = login ? state.userByLogin(*login) : std::nullopt;
                    if (!user) {
                        reply.json({{"error", "INVALID_CUSTOM_TOKEN"}}, 401);
                        return;
                    }
                    reply.json({{"idToken", "id-" + randomHex(16)}, {"localId", user->uuid}});
                });
}

void registerAccountControlRoutes(ProviderServer& server, AccountState& state) {
    server.post(std::string(kControlPrefix) + "accounts",
                loopbackOnly([&state](const ProviderRequest& request, ProviderReply& reply) {
                    auto body = request.json();
                    // This text is the answer when userFrom is not reached; userFrom overwrites it
                    // with its own reason when it refuses.
                    std::string why = "The request body must be a JSON object";
                    auto user = body && body->is_object() ? userFrom(*body, why) : std::nullopt;
                    if (!user) {
                        reply.json({{"error", why}}, 400);
                        return;
                    }
                    // Copied before the move below, which may leave user->login empty.
                    const std::string login = user->login;
                    state.putUser(std::move(*user));
                    reply.json({{"login", login}});
                }));
}

}  // namespace qox::provider
