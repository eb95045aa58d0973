#pragma once

#include "provider/account_state.h"
#include "provider/provider_request.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qox::provider {

class ProviderServer;

// Every account-API path but the code exchange and the token refresh lives under this prefix.
inline constexpr const char* kApiPrefix = "/QoxVPN";
// The realm the token requests name.
inline constexpr const char* kRealm = "QoxVPN";

// The device "Token" header the client adds to API requests: the MD5 of a salt and the user
// name or device id, as 32 lower-case hex digits. The salt is the client's own, so only the
// form can be checked. Answers 403 when it is missing or malformed.
bool requireDeviceToken(const ProviderRequest& request, ProviderReply& reply);

// The user of a valid bearer token that also sends a device token; otherwise the reply is
// set (401 for the token, 403 for the device header) and nothing is returned.
std::optional<AccountUser> requireSignedIn(ProviderServer& server, const AccountState& state,
                                           const ProviderRequest& request, ProviderReply& reply);

// The request's JSON object body; otherwise answers 400 in the envelope form.
std::optional<nlohmann::json> requireJsonObject(const ProviderRequest& request,
                                                ProviderReply& reply);

// A string member of a JSON object, empty when absent or not a string.
std::string stringMember(const nlohmann::json& object, std::string_view name);

// The body-only reply form: {"body": record}.
void replyBodyOnly(ProviderReply& reply, nlohmann::json record, int httpStatus = 200);

// Issues a token pair for the login and answers with the token reply: a header and a "code"
// holding the AES-GCM encrypted token set, as the sign-in and the refresh deliver it.
void replyWithNewTokens(ProviderServer& server, const AccountState& state, const std::string& login,
                        ProviderReply& reply);

}  // namespace qox::provider
