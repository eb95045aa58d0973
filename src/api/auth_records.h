#pragma once

#include "api/json_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qox::api {

// The token set as the service delivers it (decrypted) and as the token store rebuilds it.
struct AuthObject {
    std::optional<std::string> accessToken;          // "oem-at"
    std::optional<std::string> refreshToken;         // "oem-rt"
    std::optional<std::string> tokenType;            // "oem-type"
    std::optional<std::int64_t> accessTokenExpiry;   // "oem-ate"
    std::optional<std::int64_t> refreshTokenExpiry;  // "oem-rte"
    std::optional<std::string> customerId;           // "customer_id"

    static Result<AuthObject> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// The encrypted token set: base64 AES-GCM whose plain text is an AuthObject's JSON.
struct AuthToken {
    std::optional<std::string> code;

    static Result<AuthToken> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// The header of the token replies.
struct ResponseMessage {
    std::int64_t code = 0;  // "response_code"
    std::string message;

    static Result<ResponseMessage> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// Reply of the code exchange and of the token refresh; "body" must be an object, its "code"
// may be absent.
struct TokenResponse {
    ResponseMessage header;
    AuthToken body;

    static Result<TokenResponse> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// Body record of the dedicated-IP session end.
struct GenericReponseWithHeader {
    ResponseMessage header;
    std::optional<std::string> body;

    static Result<GenericReponseWithHeader> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

}  // namespace qox::api
