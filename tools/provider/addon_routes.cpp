// The add-ons: dedicated IP (details, session status, ending the session) and port forwarding.
#include "provider/account_api.h"
#include "provider/envelope.h"
#include "provider/page_style.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"

namespace qox::provider {

namespace {

// The VPN user name a request names must be one of the signed-in login's accounts.
bool ownsVpnAccount(const AccountUser& user, const std::string& username) {
    // Names must match exactly, and a customer without VPN accounts owns none.
    for (const auto& account : user.vpnAccounts) {
        if (account.username == username) {
            return true;
        }
    }
    return false;
}

// The signed-in user, when the "username" asked about (if any) is one of their VPN accounts;
// otherwise the refusal is already in `reply`.
std::optional<AccountUser> requireAccountOwner(ProviderServer& server, const AccountState& state,
                                               const ProviderRequest& request,
                                               ProviderReply& reply) {
    auto user = requireSignedIn(server, state, request, reply);
    if (!user) {
        return std::nullopt;
    }
    const std::string username = request.queryValue("username");
    // The name only guards the answer and does not select it, since the add-ons belong to the
    // login and not to a VPN account. For the demo customer, no name and "qoxdemo1" both pass,
    // while a name that is not theirs gets 403.
    if (!username.empty() && !ownsVpnAccount(*user, username)) {
        replyEnvelope(reply, 403, "This VPN account does not belong to the signed-in user");
        return std::nullopt;
    }
    return user;
}

}  // namespace

// Each route but the add-on page needs a signed-in user. The reading routes answer from their copy
// of that user; ending a session is the one that writes, through updateUser().
void registerAddonRoutes(ProviderServer& server, AccountState& state) {
    const std::string prefix = kApiPrefix;

    // The add-on page the app's add-on sheet shows; public, like the provider's web site.
    server.get("/applinks/addon-details", [](const ProviderRequest& request, ProviderReply& reply) {
        const std::string addon = request.queryValue("addon");
        // The title comes from fixed strings, so the text of the query does not end up in the
        // page. The names here use hyphens, while the seeded add-ons' slugs use underscores:
        // "dedicated_ip" would get the 404.
        const char* title = addon == "dedicated-ip"      ? "Dedicated IP"
                            : addon == "port-forwarding" ? "Port Forwarding"
                                                         : nullptr;
        // Must come before the page is put together, because appending a null char pointer to a
        // std::string is undefined.
        if (title == nullptr) {
            reply.text("Unknown add-on", "text/plain", 404);
            return;
        }
        // Only the exact value "dark" asks for the dark style; a missing or different theme gets
        // the other one.
        reply.text(std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                       title + "</title>" + pageStyle(request.queryValue("theme") == "dark") +
                       "</head><body><h1>" + title +
                       "</h1><p>Add it to your QoxVPN account.</p></body></html>",
                   "text/html; charset=utf-8");
    });

    server.get(prefix + "/user/dedicatedipdetail/v3",
               [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                   auto user = requireAccountOwner(server, state, request, reply);
                   if (!user) {
                       return;
                   }
                   if (!user->dedicatedIp) {
                       replyEnvelope(reply, 404, "No dedicated IP on this account");
                       return;
                   }
                   // Refers into the local copy in `user`, which lives until the handler returns.
                   const auto& ip = *user->dedicatedIp;
                   replyEnvelope(
                       reply, 200, "OK",
                       nlohmann::json{
                           {"dedicated_ip_detail",
                            {{"ip", ip.ip}, {"host", ip.host}, {"country_iso", ip.countryIso}}}});
               });

    // Whether the dedicated IP is in use by a session; body-only form.
    server.get(prefix + "/status/dedicated/ip",
               [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                   auto user = requireSignedIn(server, state, request, reply);
                   if (!user) {
                       return;
                   }
                   // The client names the address it asks about, and it is compared as text with
                   // the one on the account.
                   const std::string address = request.queryValue("dedicated_ip");
                   if (address.empty()) {
                       replyEnvelope(reply, 400, "dedicated_ip is required", std::nullopt, 400);
                       return;
                   }
                   // A customer without a dedicated IP and one asking about a different address
                   // get the same 404. The first half of the test also keeps the second from
                   // reading an empty optional.
                   if (!user->dedicatedIp || user->dedicatedIp->ip != address) {
                       replyEnvelope(reply, 404, "Unknown dedicated IP", std::nullopt, 404);
                       return;
                   }
                   replyBodyOnly(reply, {{"connected", user->dedicatedIp->sessionActive}});
               });

    // The envelope's body is itself a {"body": ...} wrapper around a header-and-text record.
    server.post(prefix + "/kill/session/dedicated/ip", [&server, &state](
                                                           const ProviderRequest& request,
                                                           ProviderReply& reply) {
        auto user = requireSignedIn(server, state, request, reply);
        if (!user) {
            return;
        }
        auto body = requireJsonObject(request, reply);
        if (!body) {
            return;
        }
        // Here a name is required, unlike in the routes that use requireAccountOwner(): an empty
        // one matches none of the accounts unless one is itself unnamed, so it is refused with
        // 403.
        if (!ownsVpnAccount(*user, stringMember(*body, "vpn_username"))) {
            replyEnvelope(reply, 403, "This VPN account does not belong to the signed-in user");
            return;
        }
        if (!user->dedicatedIp) {
            replyEnvelope(reply, 404, "No dedicated IP on this account");
            return;
        }
        bool wasActive = false;
        // `user` is a copy that may be out of date by now, so the flag is read and cleared on the
        // stored record in one locked step. The optional is tested again because the record may
        // have been replaced in between; `wasActive` then stays false.
        state.updateUser(user->login, [&](AccountUser& stored) {
            if (stored.dedicatedIp) {
                // The old value has to be saved before the next line clears it. Of two requests
                // arriving together, only one finds the session active.
                wasActive = stored.dedicatedIp->sessionActive;
                stored.dedicatedIp->sessionActive = false;
            }
        });
        // Both outcomes are answered with 200, so the call can be repeated: the first says the
        // session was ended, the next that none was running. Only the message tells them apart.
        const std::string message = wasActive ? "The session was ended" : "No session was running";
        replyEnvelope(reply, 200, "OK",
                      nlohmann::json{{"body",
                                      {{"header", {{"response_code", 200}, {"message", message}}},
                                       {"body", message}}}});
    });

    server.get(prefix + "/user/portforwarding/v3", [&server, &state](const ProviderRequest& request,
                                                                     ProviderReply& reply) {
        auto user = requireAccountOwner(server, state, request, reply);
        if (!user) {
            return;
        }
        // The 404 is for an account without the add-on. One whose status is "disabled" or
        // "expired" still gets 200, with that status in the answer for the client to act on.
        if (!user->portForwarding) {
            replyEnvelope(reply, 404, "No port forwarding add-on on this account");
            return;
        }
        const auto& ports = *user->portForwarding;
        // "ports" goes out as the stored text, such as "8080, 25565", not as a JSON array, so the
        // client has to split it.
        replyEnvelope(reply, 200, "OK",
                      nlohmann::json{{"open_all_ports", ports.openAllPorts},
                                     {"block_all_ports", ports.blockAllPorts},
                                     {"block_all_ports_except", ports.blockAllPortsExcept},
                                     {"ports", ports.ports},
                                     {"status", ports.status},
                                     {"expiry_date", ports.expiryDate}});
    });
}

}  // namespace qox::provider
