// Sign-in page, authorisation-code exchange and token refresh.
#include "provider/account_api.h"
#include "provider/envelope.h"
#include "provider/page_style.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"

#include <httplib.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <regex>

namespace qox::provider {

namespace {

constexpr const char* kSignInPath = "/realms/QoxVPN/protocol/openid-connect/auth";
constexpr const char* kRedirectScheme = "b2bqoxvpn://";

// Only the application's own callback may receive a code: anything else would hand the code
// to whoever crafted the sign-in link.
bool isAppRedirect(const std::string& uri) {
    static constexpr std::string_view kCallback = "/callback";
    return uri.rfind(kRedirectScheme, 0) == 0 && uri.size() > kCallback.size() &&
           uri.compare(uri.size() - kCallback.size(), kCallback.size(), kCallback) == 0 &&
           uri.find_first_of("?#\r\n\"<> ") == std::string::npos;
}

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// What the authorize request carries through the sign-in form to the code.
struct PendingSignIn {
    std::string clientId;
    std::string redirectUri;
    std::string clientState;
    std::string codeChallenge;
    bool dark = false;
};

void replySignInPage(ProviderReply& reply, const PendingSignIn& pending, const std::string& error,
                     int status) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>QoxVPN sign-in</title>" +
        pageStyle(pending.dark) + "</head><body><h1>Sign in to QoxVPN</h1>";
    if (!error.empty()) {
        page += "<p role=\"alert\">" + escapeHtml(error) + "</p>";
    }
    page += "<form method=\"post\" action=\"" + std::string(kSignInPath) +
            "\"><input type=\"hidden\" name=\"client_id\" value=\"" + escapeHtml(pending.clientId) +
            "\"><input type=\"hidden\" name=\"redirect_uri\" value=\"" +
            escapeHtml(pending.redirectUri) + "\"><input type=\"hidden\" name=\"state\" value=\"" +
            escapeHtml(pending.clientState) +
            "\"><input type=\"hidden\" name=\"code_challenge\" value=\"" +
            escapeHtml(pending.codeChallenge) + "\">" +
            (pending.dark ? "<input type=\"hidden\" name=\"mode\" value=\"dark\">" : "") +
            "<label>E-mail <input name=\"login\" type=\"email\" autocomplete=\"username\">"
            "</label><label>Password <input name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\"></label><button type=\"submit\">Sign in</button>"
            "</form></body></html>";
    reply.text(std::move(page), "text/html; charset=utf-8", status);
}

// The page a browser stays on once it has handed the code to the app (a redirect to the app's
// scheme would leave the form, and any earlier error, on screen): it says the sign-in is done and
// goes on to the app's address at once, with a link for a browser that asks first.
void replySignInComplete(ProviderReply& reply, const PendingSignIn& pending,
                         const std::string& appAddress) {
    const std::string address = escapeHtml(appAddress);
    reply.text(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
            address + "\"><title>QoxVPN sign-in</title>" + pageStyle(pending.dark) +
            "</head><body><h1>Sign-in complete</h1><p>You can return to QoxVPN now.</p>"
            "<p><a id=\"return\" href=\"" +
            address + "\">Open QoxVPN</a></p></body></html>",
        "text/html; charset=utf-8", 200);
}

// Percent-encodes everything but the unreserved characters, so a state holding "&" or "="
// cannot add query items of its own to the redirect.
std::string encodeQueryValue(const std::string& value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out += '%';
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0f]);
        }
    }
    return out;
}

std::string formValue(const httplib::Params& form, const std::string& name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

}  // namespace

std::string signInCompleteAddress(const std::string& page) {
    static const std::regex link(R"re(<a id="return" href="([^"]*)")re");
    std::smatch found;
    if (!std::regex_search(page, found, link)) return {};
    std::string address = found[1].str();
    for (std::size_t at = address.find("&amp;"); at != std::string::npos;
         at = address.find("&amp;", at + 1)) {
        address.replace(at, 5, "&");
    }
    return address;
}

void registerAuthRoutes(ProviderServer& server, AccountState& state) {
    // The identity server's page: the application opens it in a browser session and receives
    // the code at its redirect URI.
    server.get(kSignInPath, [](const ProviderRequest& request, ProviderReply& reply) {
        const PendingSignIn pending{request.queryValue("client_id"),
                                    request.queryValue("redirect_uri"), request.queryValue("state"),
                                    request.queryValue("code_challenge"),
                                    request.queryValue("mode") == "dark"};
        if (request.queryValue("response_type") != "code" || pending.clientId.empty() ||
            !isAppRedirect(pending.redirectUri)) {
            reply.text("Invalid sign-in request", "text/plain", 400);
            return;
        }
        // PKCE is required, and only its S256 form: a plain challenge would be the verifier.
        if (pending.codeChallenge.empty() ||
            request.queryValue("code_challenge_method") != "S256") {
            reply.text("PKCE with code_challenge_method S256 is required", "text/plain", 400);
            return;
        }
        // The locale items are accepted and ignored; the state goes back unchanged.
        replySignInPage(reply, pending, {}, 200);
    });
    server.post(kSignInPath, [&state](const ProviderRequest& request, ProviderReply& reply) {
        httplib::Params form;
        httplib::detail::parse_query_text(request.body, form);
        const PendingSignIn pending{formValue(form, "client_id"), formValue(form, "redirect_uri"),
                                    formValue(form, "state"), formValue(form, "code_challenge"),
                                    formValue(form, "mode") == "dark"};
        if (pending.clientId.empty() || !isAppRedirect(pending.redirectUri) ||
            pending.codeChallenge.empty()) {
            reply.text("Invalid sign-in request", "text/plain", 400);
            return;
        }
        auto code = state.issueAuthorizationCode(formValue(form, "login"),
                                                 formValue(form, "password"), pending.clientId,
                                                 pending.redirectUri, pending.codeChallenge);
        if (!code) {
            // As a real sign-in page does: the form again, with its message, so a browser
            // shows it rather than an error page of its own.
            replySignInPage(reply, pending, "Wrong e-mail address or password.", 200);
            return;
        }
        // The app takes the last query item as the code, so the code goes last.
        std::string query;
        if (!pending.clientState.empty()) {
            query = "state=" + encodeQueryValue(pending.clientState) + "&";
        }
        replySignInComplete(reply, pending, pending.redirectUri + "?" + query + "code=" + *code);
    });

    // The code exchange: no bearer and no device header, as the client sends none here.
    server.post(
        "/auth/token", [&server, &state](const ProviderRequest& request, ProviderReply& reply) {
            auto body = requireJsonObject(request, reply);
            if (!body) {
                return;
            }
            const std::string code = stringMember(*body, "authorization_code");
            if (code.empty() || stringMember(*body, "realm") != kRealm) {
                replyEnvelope(reply, 400, "authorization_code and realm \"QoxVPN\" are required",
                              std::nullopt, 400);
                return;
            }
            // A missing or wrong verifier is refused like a bad code, and spends the code.
            auto login = state.redeemAuthorizationCode(code, stringMember(*body, "client_id"),
                                                       stringMember(*body, "redirect_uri"),
                                                       stringMember(*body, "code_verifier"));
            if (!login) {
                replyEnvelope(reply, 401, "The sign-in code is invalid or has expired",
                              std::nullopt, 401);
                return;
            }
            replyWithNewTokens(server, state, *login, reply);
        });

    // The refresh rotates: the old pair stops working once the new one is handed out. The
    // check and the revocation happen under one lock so a refresh token is spent only once.
    auto refreshLock = std::make_shared<std::mutex>();
    server.post("/refresh/token", [&server, &state, refreshLock](const ProviderRequest& request,
                                                                 ProviderReply& reply) {
        auto body = requireJsonObject(request, reply);
        if (!body) {
            return;
        }
        const std::string refreshToken = stringMember(*body, "refresh_token");
        if (refreshToken.empty() || stringMember(*body, "realm") != kRealm) {
            replyEnvelope(reply, 400, "refresh_token and realm \"QoxVPN\" are required",
                          std::nullopt, 400);
            return;
        }
        std::unique_lock lock(*refreshLock);
        const auto check = server.tokens().checkRefresh(refreshToken);
        if (check.validity != TokenIssuer::Validity::Valid) {
            replyEnvelope(reply, 401,
                          check.validity == TokenIssuer::Validity::Expired
                              ? "Refresh token expired"
                              : "Invalid refresh token",
                          std::nullopt, 401);
            return;
        }
        server.tokens().revokeByRefresh(refreshToken);
        lock.unlock();
        if (!state.userByLogin(check.subject)) {
            replyEnvelope(reply, 401, "Unknown account", std::nullopt, 401);
            return;
        }
        replyWithNewTokens(server, state, check.subject, reply);
    });
}

}  // namespace qox::provider
