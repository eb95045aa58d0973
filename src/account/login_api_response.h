#pragma once

#include "api/json_record.h"
#include "core/user.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qox::account {

// How a login signs in; the same texts are stored as "UserPreferences.loginMethod".
enum class LoginMethod { Username, Email };
std::string rawValue(LoginMethod method);
std::optional<LoginMethod> loginMethodFromRaw(const std::string& raw);

// The reply of the VPN-account sign-in request. Every member is required; a missing one, a
// wrong type, an unknown method or account status fails the whole record.
struct LoginAPIResponseModel {
    // One VPN account of the login.
    struct Username {
        std::string username;
        core::User::Status status = core::User::Status::Unknown;
        std::string billingCycle;
        std::string paymentGateway;
        std::string expiryDate;
        std::string expiryReason;
        std::string hostingId;  // read from "billing_id"

        static Result<Username> decode(const nlohmann::json& json);
        nlohmann::json encode() const;
        static const std::vector<std::string>& codingKeys();
    };

    std::int64_t clientId = 0;
    std::string uuid;
    bool migrated = false;
    LoginMethod method = LoginMethod::Username;
    std::vector<Username> usernames;
    std::string firebaseToken;

    static Result<LoginAPIResponseModel> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

}  // namespace qox::account
