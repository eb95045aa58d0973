// The signed-in customer: profile, VPN password, VPN-account login check, migrations, identity
// token and referral link.
#include "provider/account_api.h"
#include "provider/envelope.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"
#include "provider/token_issuer.h"

#include <algorithm>

namespace qox::provider {

namespace {

// The "slug" key is left out when the add-on has none, so a reader has to test for the key, not
// for an empty string.
nlohmann::json addonJson(const Addon& addon) {
    nlohmann::json json = {
        {"title", addon.title}, {"expiry", addon.expiry}, {"status", addon.status}};
    if (!addon.slug.empty()) {
        json["slug"] = addon.slug;
    }
    return json;
}

// An active add-on is listed twice, in "addons" and again in "active_addons"; one with another
// status is only in "addons". The seeded customer has two active add-ons, so both lists come out
// with two entries.
nlohmann::json profileJson(const AccountUser& user) {
    // Starting from array() makes a customer without add-ons serialise as []; a
    // default-constructed json would come out as null.
    nlohmann::json activeAddons = nlohmann::json::array();
    nlohmann::json addons = nlohmann::json::array();
    for (const auto& addon : user.addons) {
        addons.push_back(addonJson(addon));
        if (addon.status == "active") {
            activeAddons.push_back(addonJson(addon));
        }
    }
    // "hosting_id" is derived from the client id: 4242 gives 104242. "vpn_username" is the first
    // account's name, and the empty() test must stay in front of front(), which is undefined on an
    // empty vector. The plain numbers and false are the same for every customer.
    nlohmann::json profile = {
        {"client_id", user.clientId},
        {"uuid", user.uuid},
        {"client_name", user.clientName},
        {"email", user.login},
        {"phone_number", user.phoneNumber},
        {"signup_date", user.signupDate},
        {"billing_cycle", user.billingCycle},
        {"expiry_date", user.expiryDate},
        {"billing_plan", user.billingPlan},
        {"status", user.status},
        {"client_type", user.clientType},
        {"hosting_id", user.clientId + 100000},
        {"payment_gateway", user.paymentGateway},
        {"active_addons", activeAddons},
        {"addons", addons},
        {"grace_period", 0},
        {"days_remaining", 0},
        {"desired_outcome", 1},
        {"renewal_invoice_generated", 0},
        {"password_manager", false},
        {"vpn_username", user.vpnAccounts.empty() ? "" : user.vpnAccounts.front().username},
        {"is_trial", 0},
    };
    if (!user.referralLink.empty()) {
        profile["referral_link"] = user.referralLink;
    }
    // Like "referral_link", this key is present only when the customer has the data. It carries
    // the list of hosts, which the dedicatedipdetail route does not send.
    if (user.dedicatedIp) {
        nlohmann::json hosts = nlohmann::json::array();
        for (const auto& host : user.dedicatedIp->hosts) {
            hosts.push_back({{"dns", host.dns},
                             {"protocol", host.protocol},
                             {"server_type", host.serverType},
                             {"port_number", host.portNumber}});
        }
        profile["dedicated_ip_detail"] = {
            {"ip", user.dedicatedIp->ip}, {"iso", user.dedicatedIp->countryIso}, {"hosts", hosts}};
    }
    return profile;
}

// The result points into the vpnAccounts of the user passed in, so it is good only while that
// object lives and its vector is unchanged. Callers therefore keep their copy of the user in a
// local for as long as they use the account. No match gives nullptr.
const VpnAccount* findVpnAccount(const AccountUser& user, const std::string& username) {
    for (const auto& account : user.vpnAccounts) {
        if (account.username == username) {
            return &account;
        }
    }
    return nullptr;
}

// Lists every VPN account of the customer, not just the one whose credentials were checked, and
// leaves the passwords out.
nlohmann::json loginJson(const AccountUser& user) {
    nlohmann::json usernames = nlohmann::json::array();
    for (const auto& account : user.vpnAccounts) {
        usernames.push_back({{"username", account.username},
                             {"status", account.status},
                             {"billing_cycle", account.billingCycle},
                             {"payment_gateway", account.paymentGateway},
                             {"expiry_date", account.expiryDate},
                             {"expiry_reason", account.expiryReason},
                             {"billing_id", account.billingId}});
    }
    // One account still to be moved makes the whole login count as not migrated: flags true and
    // false give false. A login with no VPN accounts gives true, as all_of does on an empty range.
    bool migrated = std::all_of(user.vpnAccounts.begin(), user.vpnAccounts.end(),
                                [](const VpnAccount& account) { return account.migratedToEmail; });
    return {{"client_id", user.clientId}, {"uuid", user.uuid},
            {"is_migrated", migrated},    {"method", "email"},
            {"vpn_usernames", usernames}, {"token", "ct-" + randomHex(16)}};
}

}  // namespace

// The handlers share one pattern: a require...() helper that comes back empty has already dealt
// with the reply, so the handler just returns. Users read from the state are copies; a change has
// to go through updateUser() to be kept.
void registerAccountRoutes(ProviderServer& server, AccountState& state) {
    const std::string prefix = kApiPrefix;

    server.get(prefix + "/user/profile",
               [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                   if (auto user = requireSignedIn(server, state, request, reply)) {
                       replyBodyOnly(reply, profileJson(*user));
                   }
               });

    // The VPN password travels RSA-encrypted under the deployment's key, never in clear.
    server.get(prefix + "/vpn/account/password", [&server, &state](const ProviderRequest& request,
                                                                   ProviderReply& reply) {
        // The checks run from the caller to the account: sign-in, a name given, ownership,
        // migration. The password is touched only after all four have passed.
        auto user = requireSignedIn(server, state, request, reply);
        if (!user) {
            return;
        }
        const std::string username = request.queryValue("username");
        if (username.empty()) {
            replyEnvelope(reply, 400, "username is required", std::nullopt, 400);
            return;
        }
        // Only the signed-in customer's accounts are searched, so another customer's account and a
        // name that does not exist get the same 403.
        const VpnAccount* account = findVpnAccount(*user, username);
        if (!account) {
            replyEnvelope(reply, 403, "This VPN account does not belong to the signed-in user",
                          std::nullopt, 403);
            return;
        }
        // A POST to /user/migrateemail/v3 sets this flag on all of the login's accounts, after
        // which the same request gets past this check.
        if (!account->migratedToEmail) {
            replyEnvelope(reply, 1046, "Please move this account to e-mail sign-in first",
                          std::nullopt, 403);
            return;
        }
        // The result holds either the encrypted text or an error, so it must be tested before
        // value() is read.
        auto sealed = server.secrets().rsaEncryptBase64(account->password);
        if (!sealed) {
            replyEnvelope(reply, 500, sealed.error().localizedDescription, std::nullopt, 500);
            return;
        }
        replyBodyOnly(reply, {{"password", sealed.value()}});
    });

    // Checks a VPN account's own credentials (the troubleshooting sheet); no bearer needed.
    server.post(prefix + "/user/login/v3",
                [&state](const ProviderRequest& request, ProviderReply& reply) {
                    if (!requireDeviceToken(request, reply)) {
                        return;
                    }
                    auto body = requireJsonObject(request, reply);
                    if (!body) {
                        return;
                    }
                    const std::string username = stringMember(*body, "username");
                    // An empty password is refused below even if the stored one is empty too,
                    // which is the default of a VpnAccount nobody gave a password.
                    const std::string password = stringMember(*body, "password");
                    // The state finds the customer, then findVpnAccount() finds the account inside
                    // that copy, so `user` has to outlive `account`. The account's status is not
                    // tested: an expired one with the right password gets 200, and the status is
                    // reported in "vpn_usernames".
                    auto user = state.userByVpnUsername(username);
                    const VpnAccount* account = user ? findVpnAccount(*user, username) : nullptr;
                    // One answer for an unknown name and a wrong password: no probing for accounts.
                    if (!account || password.empty() || account->password != password) {
                        replyEnvelope(reply, 1002, "Invalid username or password");
                        return;
                    }
                    replyEnvelope(reply, 200, "OK", loginJson(*user));
                });

    // Swaps the per-scope API token of a login not yet migrated for a token pair, once.
    server.post(prefix + "/user/importtoken", [&server, &state](const ProviderRequest& request,
                                                                ProviderReply& reply) {
        if (!requireDeviceToken(request, reply)) {
            return;
        }
        auto body = requireJsonObject(request, reply);
        if (!body) {
            return;
        }
        const std::string token = stringMember(*body, "token");
        // The customer is looked up by VPN user name, not by sign-in e-mail; updateUser() then
        // needs the login found here as its key.
        auto user = state.userByVpnUsername(stringMember(*body, "username"));
        bool spent = false;
        // The empty test matters because a spent token is stored as "": without it, an empty token
        // would match a customer who has already exchanged theirs.
        if (user && !token.empty()) {
            // Comparing and clearing happen in one updateUser() call, under the state's lock. Of
            // two requests with the same token, the first clears it and the second no longer
            // matches and gets 403. Comparing with the earlier copy would let both through.
            state.updateUser(user->login, [&](AccountUser& stored) {
                // Both values must match before anything is cleared, so a right token sent with a
                // wrong uuid is refused but stays usable.
                if (stored.legacyApiToken == token && stored.uuid == stringMember(*body, "uuid")) {
                    stored.legacyApiToken.clear();
                    spent = true;
                }
            });
        }
        if (!spent) {
            replyEnvelope(reply, 403, "The API token is not valid");
            return;
        }
        // This has to stay outside the updateUser() callback: the lifetime getters lock the same
        // non-recursive mutex and would deadlock there. With the default lifetimes the pair lasts
        // one hour and 30 days.
        const auto pair = server.tokens().issue(user->login, state.accessTokenLifetime(),
                                                state.refreshTokenLifetime());
        replyEnvelope(
            reply, 200, "OK",
            nlohmann::json{{"token", pair.accessToken}, {"refreshToken", pair.refreshToken}});
    });

    server.post(prefix + "/user/migrateemail/v3",
                [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                    auto user = requireSignedIn(server, state, request, reply);
                    // The body must be a JSON object, but nothing in it is read; the bearer alone
                    // decides whose accounts move.
                    if (!user || !requireJsonObject(request, reply)) {
                        return;
                    }
                    bool changed = false;
                    state.updateUser(user->login, [&](AccountUser& stored) {
                        for (auto& account : stored.vpnAccounts) {
                            // The old flag has to be read before the next line overwrites it. With
                            // flags true and false, `changed` turns true at the second account;
                            // with all true, or no accounts, it stays false and the answer is
                            // 1422.
                            changed = changed || !account.migratedToEmail;
                            account.migratedToEmail = true;
                        }
                    });
                    if (!changed) {
                        replyEnvelope(reply, 1422, "The account already signs in with e-mail");
                        return;
                    }
                    // The value is the string "true", not a JSON boolean.
                    replyEnvelope(reply, 200, "OK", nlohmann::json{{"migrated", "true"}});
                });

    server.post(prefix + "/user/firestoretoken/v3",
                [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                    auto user = requireSignedIn(server, state, request, reply);
                    // The body is looked at only once the sign-in has passed, so at most one of
                    // the two helpers refuses. The token is recorded with its login, which
                    // loginOfCustomToken() later gives back.
                    if (user && requireJsonObject(request, reply)) {
                        replyEnvelope(
                            reply, 200, "OK",
                            nlohmann::json{{"token", state.issueCustomToken(user->login)}});
                    }
                });

    // The client puts its stored client id in the path.
    server.get(prefix + "/refer-a-friend/([0-9]+)",
               [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                   auto user = requireSignedIn(server, state, request, reply);
                   if (!user) {
                       return;
                   }
                   // Element 1 is the digits captured by the route's pattern. They are compared as
                   // text, so a number too long for an integer needs no handling, and "04242" does
                   // not match client id 4242.
                   if (request.pathMatches.at(1) != std::to_string(user->clientId)) {
                       replyEnvelope(reply, 403, "This referral link belongs to another customer");
                       return;
                   }
                   // Tested after ownership, so a customer learns only about their own account
                   // whether a link exists.
                   if (user->referralLink.empty()) {
                       replyEnvelope(reply, 404, "No referral link for this account");
                       return;
                   }
                   replyEnvelope(reply, 200, "OK",
                                 nlohmann::json{{"referral_link", user->referralLink},
                                                {"refer_id", user->referId}});
               });
}

}  // namespace qox::provider
