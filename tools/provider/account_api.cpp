/*
 * Puts the account routes on one provider server over one shared AccountState, and supplies the
 * checks and reply builders for request handlers. A check that fails fills in the reply itself and
 * returns false or an empty optional, so the caller only has to stop. Signing in ends in
 * replyWithNewTokens, which issues a token pair, encrypts it and wraps it in an envelope.
 */
#include "provider/account_api.h"

#include "provider/envelope.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"

#include <algorithm>

namespace qox::provider {

void registerAccountApi(ProviderServer& server, AccountState& state) {
    registerAuthRoutes(server, state);
    registerAccountRoutes(server, state);
    registerAddonRoutes(server, state);
    registerSupportRoutes(server, state);
    registerUpdateRoutes(server, state);
    registerIdentityRoutes(server, state);
    registerAccountControlRoutes(server, state);
    registerWebPageRoutes(server, state);
}

// Tests the form alone: 32 characters, digits or lower-case a to f. Upper-case hex is refused with
// the same 403 as any other malformed value.
bool requireDeviceToken(const ProviderRequest& request, ProviderReply& reply) {
    if (!request.hasHeader("Token")) {
        replyEnvelope(reply, 403, "Missing device token", std::nullopt, 403);
        return false;
    }
    const std::string token = request.header("Token");
    const bool wellFormed =
        token.size() == 32 && std::all_of(token.begin(), token.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    if (!wellFormed) {
        replyEnvelope(reply, 403, "Malformed device token", std::nullopt, 403);
        return false;
    }
    return true;
}

std::optional<AccountUser> requireSignedIn(ProviderServer& server, const AccountState& state,
                                           const ProviderRequest& request, ProviderReply& reply) {
    auto login = requireBearer(server.tokens(), request, reply);
    // The device check is skipped when the bearer check fails, so its 403 cannot replace the
    // earlier reply.
    if (!login || !requireDeviceToken(request, reply)) {
        return std::nullopt;
    }
    auto user = state.userByLogin(*login);
    if (!user) {
        // The account was removed while its token still lived.
        replyEnvelope(reply, 401, "Unknown account", std::nullopt, 401);
    }
    return user;
}

std::optional<nlohmann::json> requireJsonObject(const ProviderRequest& request,
                                                ProviderReply& reply) {
    auto body = request.json();
    if (!body || !body->is_object()) {
        replyEnvelope(reply, 400, "The request body must be a JSON object", std::nullopt, 400);
        return std::nullopt;
    }
    return body;
}

// A missing member, a member of another type and a value that is no object all give an empty
// string. For {"id": 5} the name "id" yields "", so callers cannot tell absent from empty.
std::string stringMember(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) {
        return {};
    }
    auto it = object.find(std::string(name));
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The record is sent under "body" alone, without the code and message of an envelope.
void replyBodyOnly(ProviderReply& reply, nlohmann::json record, int httpStatus) {
    reply.json(nlohmann::json{{"body", std::move(record)}}, httpStatus);
}

void replyWithNewTokens(ProviderServer& server, const AccountState& state, const std::string& login,
                        ProviderReply& reply) {
    const auto pair =
        server.tokens().issue(login, state.accessTokenLifetime(), state.refreshTokenLifetime());
    // Drops fractions of a second, so an expiry is never reported later than it is.
    auto epochSeconds = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    // An unknown login does not stop the reply; its customer id is sent as an empty string.
    const auto user = state.userByLogin(login);
    const nlohmann::json tokenSet = {
        {"oem-at", pair.accessToken},
        {"oem-rt", pair.refreshToken},
        {"oem-type", "Bearer"},
        {"oem-ate", epochSeconds(pair.accessExpiresAt)},
        {"oem-rte", epochSeconds(pair.refreshExpiresAt)},
        {"customer_id", user ? user->customerId : std::string()},
    };
    // The whole set is encrypted as one text, and the client receives it only as the envelope's
    // "code".
    auto sealed = server.secrets().aesGcmEncryptBase64(tokenSet.dump());
    if (!sealed) {
        replyEnvelope(reply, 500, sealed.error().localizedDescription, std::nullopt, 500);
        return;
    }
    replyEnvelope(reply, 200, "OK", nlohmann::json{{"code", sealed.value()}});
}

}  // namespace qox::provider
