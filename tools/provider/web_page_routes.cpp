// The web site's pages the dashboard opens: the renewal page, and the member-area pages that
// only open for the account their link names.
#include "core/md5_hex.h"
#include "core/site_path.h"
#include "provider/account_api.h"
#include "provider/provider_server.h"

namespace qox::provider {

namespace {

void page(ProviderReply& reply, int status, const std::string& title) {
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!doctype html><title>" + title + "</title><h1>" + title + "</h1>";
}

// The member area trusts a link when its "sUsername" is a VPN account of the user its "uuid"
// names and its "token" is md5(uuid + link salt).
bool namesTheAccount(const ProviderRequest& request, const AccountState& state,
                     const std::string& linkSalt) {
    const std::string username = request.queryValue("sUsername");
    const std::string uuid = request.queryValue("uuid");
    const std::string token = request.queryValue("token");
    if (username.empty() || uuid.empty() || token.empty() || linkSalt.empty()) return false;
    const auto user = state.userByVpnUsername(username);
    return user && user->uuid == uuid && core::md5Hex(uuid + linkSalt) == token;
}

}  // namespace

void registerWebPageRoutes(ProviderServer& server, AccountState& state) {
    server.get("/us/en/home/renewal", [](const ProviderRequest&, ProviderReply& reply) {
        page(reply, 200, "Renew your subscription");
    });
    const std::pair<const char*, const char*> memberPages[] = {
        {"/applinks/addons", "Add-ons"},
        {"/applinks/portforwarding", "Port forwarding"},
        {"/applinks/get-port-forwarding-addon", "Get port forwarding"},
    };
    for (const auto& [path, title] : memberPages) {
        const std::string name = title;
        server.get(path,
                   [&server, &state, name](const ProviderRequest& request, ProviderReply& reply) {
                       if (!namesTheAccount(request, state, server.secrets().linkSalt)) {
                           page(reply, 403, "Sign in to the member area");
                           return;
                       }
                       page(reply, 200, name);
                   });
    }
    // The member area with the user signed in by the link, landing on "redirect_to": only a
    // path of this site, so the link cannot carry the signed-in user elsewhere.
    server.get("/applinks/autologin",
               [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
                   if (!namesTheAccount(request, state, server.secrets().linkSalt)) {
                       page(reply, 403, "Sign in to the member area");
                       return;
                   }
                   if (!core::isSitePath(request.queryValue("redirect_to"))) {
                       page(reply, 400, "Not a page of this site");
                       return;
                   }
                   page(reply, 200, "Member area");
               });
    server.get("/applinks/feedback", [](const ProviderRequest&, ProviderReply& reply) {
        page(reply, 200, "Send us your feedback");
    });
}

}  // namespace qox::provider
