#pragma once

#include "api/json_record.h"

#include <optional>
#include <string>
#include <vector>

namespace qox::account {

#define QOX_ACCOUNT_RECORD(Type)                            \
    static Result<Type> decode(const nlohmann::json& json); \
    nlohmann::json encode() const;                          \
    static const std::vector<std::string>& codingKeys();

// The VPN password reply's body: the password RSA-encrypted for the deployment's key, base64.
struct PasswordResponseModel {
    std::string secret;  // "password"
    QOX_ACCOUNT_RECORD(PasswordResponseModel)
};

// The token migration's reply: an access token and a refresh token for the OAuth client.
struct MigrateTokenResponseModel {
    std::string token;
    std::string refreshToken;
    QOX_ACCOUNT_RECORD(MigrateTokenResponseModel)
};

struct MigrateToEmailResponseModel {
    std::optional<std::string> migrated;
    QOX_ACCOUNT_RECORD(MigrateToEmailResponseModel)
};

// The identity-token reply.
struct CustomToken {
    std::string token;
    QOX_ACCOUNT_RECORD(CustomToken)
};

#undef QOX_ACCOUNT_RECORD

}  // namespace qox::account
