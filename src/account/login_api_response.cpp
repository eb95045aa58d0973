/*
 * Converts the login reply and its VPN username records between JSON and typed models. Decoding
 * reads the required fields first, checks once whether a read failed, and only then turns the
 * status or method text into its enum. Encoding writes the same keys back. The key names are
 * repeated in decode, encode and codingKeys, so a renamed or added field has to be changed in all
 * three.
 */
#include "account/login_api_response.h"

namespace qox::account {

using api::JsonReader;
using api::JsonWriter;

// Every value other than Email is written as "username", so a new enumerator needs its own case
// here and in loginMethodFromRaw().
std::string rawValue(LoginMethod method) {
    return method == LoginMethod::Email ? "email" : "username";
}

// The match is exact and case-sensitive: "Email" gives nullopt, which fails the decoding of the
// reply.
std::optional<LoginMethod> loginMethodFromRaw(const std::string& raw) {
    if (raw == "username") return LoginMethod::Username;
    if (raw == "email") return LoginMethod::Email;
    return std::nullopt;
}

Result<LoginAPIResponseModel::Username> LoginAPIResponseModel::Username::decode(
    const nlohmann::json& json) {
    Username out;
    std::string status;
    JsonReader r(json, "Username");
    r.required(out.username, "username");
    r.required(status, "status");
    r.required(out.billingCycle, "billing_cycle");
    r.required(out.paymentGateway, "payment_gateway");
    r.required(out.expiryDate, "expiry_date");
    r.required(out.expiryReason, "expiry_reason");
    // hostingId travels under the key "billing_id"; encode() uses the same pairing.
    r.required(out.hostingId, "billing_id");
    // Must come before the status is parsed, or a missing status would be reported as an unknown
    // one with empty text.
    if (r.failed()) return r.error();
    const auto parsed = core::User::statusFromRaw(status);
    // A status without a matching enum value fails the whole record instead of falling back to a
    // default.
    if (!parsed) return api::decodingError("Username: unknown account status \"" + status + "\"");
    out.status = *parsed;
    return out;
}

nlohmann::json LoginAPIResponseModel::Username::encode() const {
    JsonWriter w;
    w.put("username", username);
    w.put("status", core::User::rawValue(status));
    w.put("billing_cycle", billingCycle);
    w.put("payment_gateway", paymentGateway);
    w.put("expiry_date", expiryDate);
    w.put("expiry_reason", expiryReason);
    w.put("billing_id", hostingId);
    return w.take();
}

const std::vector<std::string>& LoginAPIResponseModel::Username::codingKeys() {
    // Built on the first call and kept, so the returned reference stays valid for later use.
    static const std::vector<std::string> keys = {"username",        "status",      "billing_cycle",
                                                  "payment_gateway", "expiry_date", "expiry_reason",
                                                  "billing_id"};
    return keys;
}

Result<LoginAPIResponseModel> LoginAPIResponseModel::decode(const nlohmann::json& json) {
    LoginAPIResponseModel out;
    std::string method;
    JsonReader r(json, "LoginAPIResponseModel");
    r.required(out.clientId, "client_id");
    r.required(out.uuid, "uuid");
    r.required(out.migrated, "is_migrated");
    r.required(out.usernames, "vpn_usernames");
    r.required(method, "method");
    // The token is as mandatory as the ids: a reply without it does not decode.
    r.required(out.firebaseToken, "token");
    if (r.failed()) return r.error();
    const auto parsed = loginMethodFromRaw(method);
    if (!parsed) {
        return api::decodingError("LoginAPIResponseModel: unknown method \"" + method + "\"");
    }
    // Set only after the text was recognised, so a returned model does not carry a method the
    // reply did not name.
    out.method = *parsed;
    return out;
}

nlohmann::json LoginAPIResponseModel::encode() const {
    JsonWriter w;
    w.put("client_id", clientId);
    w.put("uuid", uuid);
    w.put("is_migrated", migrated);
    w.put("method", rawValue(method));
    w.put("vpn_usernames", usernames);
    w.put("token", firebaseToken);
    return w.take();
}

const std::vector<std::string>& LoginAPIResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"client_id",     "uuid",   "is_migrated",
                                                  "vpn_usernames", "method", "token"};
    return keys;
}

}  // namespace qox::account
