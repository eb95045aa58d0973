// The web site's pages the dashboard and the support tab open: the renewal page, the FAQ and
// help pages, and the member-area pages that only open for the account their link names.
#include "core/md5_hex.h"
#include "core/site_path.h"
#include "provider/account_api.h"
#include "provider/page_style.h"
#include "provider/provider_server.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qox::provider {

namespace {

void page(ProviderReply& reply, int status, const std::string& title) {
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
                 pageStyle(false) + "</head><body><h1>" + title + "</h1></body></html>";
}

// The member area trusts a link when its "uuid" is a customer's identifier, its "sUsername" is
// one of that customer's VPN accounts and its "token" is md5(uuid + link salt). The renewal
// link carries "sUsername" without a value (`bareUsername`): the customer alone is checked.
bool namesTheAccount(const ProviderRequest& request, const AccountState& state,
                     const std::string& linkSalt, bool bareUsername = false) {
    const std::string username = request.queryValue("sUsername");
    const std::string uuid = request.queryValue("uuid");
    const std::string token = request.queryValue("token");
    if (uuid.empty() || token.empty() || linkSalt.empty()) return false;
    if (username.empty()) {
        const bool named = std::any_of(request.query.begin(), request.query.end(),
                                       [](const auto& item) { return item.first == "sUsername"; });
        return bareUsername && named && state.userByUuid(uuid) &&
               core::md5Hex(uuid + linkSalt) == token;
    }
    const auto user = state.userByVpnUsername(username);
    return user && user->uuid == uuid && core::md5Hex(uuid + linkSalt) == token;
}

// Every query value of `name`, in order.
std::vector<std::string> queryValues(const ProviderRequest& request, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : request.query)
        if (key == name) values.push_back(value);
    return values;
}

// The FAQ: its colours follow the last "mode" the address names; its links cover every kind a
// page may hold, for the app's link rules.
void faqPage(const ProviderRequest& request, ProviderReply& reply) {
    const auto modes = queryValues(request, "mode");
    const bool dark = !modes.empty() && modes.back() == "dark";
    const std::string host = request.header("Host");
    reply.status = 200;
    reply.contentType = "text/html; charset=utf-8";
    reply.body =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<title>Frequently asked questions</title>" +
        pageStyle(dark) +
        "<style>a { display: block; margin: 8px 0; padding: 6px; }</style></head><body "
        "class=\"" +
        std::string(dark ? "dark" : "light") +
        "\"><h1>Frequently asked questions</h1>"
        "<a id=\"https\" href=\"https://" +
        host +
        "/support/answers?from=faq\">How do I connect?</a>"
        "<a id=\"http\" href=\"http://" +
        host +
        "/support/answers?from=faq-http\">Which protocol is fastest?</a>"
        "<a id=\"file\" href=\"file:///etc/hostname\">Where are my settings?</a>"
        "<a id=\"mailto\" href=\"mailto:support@qox.test\">Write to us</a>"
        "<a id=\"custom\" href=\"qoxvpn-test://open\">Open the app</a>"
        "<a id=\"nohref\">Coming soon</a>"
        "</body></html>";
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
    // The web site's root and the help centre's are one page here: the stand-in serves every
    // host of the deployment from one address.
    server.get(
        "/", [](const ProviderRequest& request, ProviderReply& reply) { faqPage(request, reply); });
    server.get("/support/answers", [](const ProviderRequest&, ProviderReply& reply) {
        page(reply, 200, "Support answers");
    });
    // The user's tickets and the renewal page open signed in only for the account the link
    // names; a link without the proof gets the sign-in page.
    const std::pair<const char*, const char*> identifiedPages[] = {
        {"/applinks/tickets", "Your support tickets"},
        {"/applinks/renew", "Renew your subscription"},
    };
    for (const auto& [path, title] : identifiedPages) {
        const std::string name = title;
        const bool bareUsername = std::string_view(path) == "/applinks/renew";
        server.get(path, [&server, &state, name, bareUsername](const ProviderRequest& request,
                                                               ProviderReply& reply) {
            if (!namesTheAccount(request, state, server.secrets().linkSalt, bareUsername)) {
                page(reply, 403, "Sign in to the member area");
                return;
            }
            page(reply, 200, name);
        });
    }
    server.get("/applinks/feedback", [](const ProviderRequest&, ProviderReply& reply) {
        page(reply, 200, "Send us your feedback");
    });
}

}  // namespace qox::provider
