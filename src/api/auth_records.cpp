/*
 * Translates the token records between structs and JSON. Each decode gives decodeWith a lambda
 * that names the key for every field, each encode writes the same keys through a JsonWriter, and
 * codingKeys lists them. A key therefore appears in three places per record, and a change to one
 * must be made in all three.
 */
#include "api/auth_records.h"

namespace qox::api {

// AppManager::restoreTokens builds an object with these same keys from storage, so renaming one
// here also breaks restoring a saved session. Every field is optional: an object with only
// "oem-at" still decodes, and saveTokens fills the gaps.
Result<AuthObject> AuthObject::decode(const nlohmann::json& json) {
    return decodeWith<AuthObject>(json, "AuthObject", [](JsonReader& r, auto& o) {
        r.optional(o.accessToken, "oem-at");
        r.optional(o.refreshToken, "oem-rt");
        r.optional(o.tokenType, "oem-type");
        r.optional(o.accessTokenExpiry, "oem-ate");
        r.optional(o.refreshTokenExpiry, "oem-rte");
        r.optional(o.customerId, "customer_id");
    });
}

nlohmann::json AuthObject::encode() const {
    JsonWriter w;
    w.put("oem-at", accessToken);
    w.put("oem-rt", refreshToken);
    w.put("oem-type", tokenType);
    w.put("oem-ate", accessTokenExpiry);
    w.put("oem-rte", refreshTokenExpiry);
    w.put("customer_id", customerId);
    return w.take();
}

const std::vector<std::string>& AuthObject::codingKeys() {
    // Built on the first call and kept as a function static, so the returned reference stays valid
    // for callers; the other records do the same.
    static const std::vector<std::string> keys = {"oem-at",  "oem-rt",  "oem-type",
                                                  "oem-ate", "oem-rte", "customer_id"};
    return keys;
}

// The code stays sealed here. Opening it is a separate step through a TokenDecryptor, whose plain
// text is then decoded as an AuthObject.
Result<AuthToken> AuthToken::decode(const nlohmann::json& json) {
    return decodeWith<AuthToken>(json, "AuthToken",
                                 [](JsonReader& r, auto& o) { r.optional(o.code, "code"); });
}

nlohmann::json AuthToken::encode() const {
    JsonWriter w;
    w.put("code", code);
    return w.take();
}

const std::vector<std::string>& AuthToken::codingKeys() {
    static const std::vector<std::string> keys = {"code"};
    return keys;
}

Result<ResponseMessage> ResponseMessage::decode(const nlohmann::json& json) {
    return decodeWith<ResponseMessage>(json, "ResponseMessage", [](JsonReader& r, auto& o) {
        // The field is called code but its key is "response_code"; the key "code" belongs to
        // AuthToken. Both members are required, so a header without a message is a decoding error.
        r.required(o.code, "response_code");
        r.required(o.message, "message");
    });
}

nlohmann::json ResponseMessage::encode() const {
    JsonWriter w;
    w.put("response_code", code);
    w.put("message", message);
    return w.take();
}

const std::vector<std::string>& ResponseMessage::codingKeys() {
    static const std::vector<std::string> keys = {"response_code", "message"};
    return keys;
}

Result<TokenResponse> TokenResponse::decode(const nlohmann::json& json) {
    return decodeWith<TokenResponse>(json, "TokenResponse", [](JsonReader& r, auto& o) {
        // Header and body are records themselves and go through their own decode rules.
        r.required(o.header, "header");
        r.required(o.body, "body");
    });
}

nlohmann::json TokenResponse::encode() const {
    JsonWriter w;
    w.put("header", header);
    w.put("body", body);
    return w.take();
}

const std::vector<std::string>& TokenResponse::codingKeys() {
    static const std::vector<std::string> keys = {"header", "body"};
    return keys;
}

Result<GenericReponseWithHeader> GenericReponseWithHeader::decode(const nlohmann::json& json) {
    return decodeWith<GenericReponseWithHeader>(json, "GenericReponseWithHeader",
                                                [](JsonReader& r, auto& o) {
                                                    r.required(o.header, "header");
                                                    // Unlike the body of TokenResponse, this one is
                                                    // plain text and may be absent.
                                                    r.optional(o.body, "body");
                                                });
}

nlohmann::json GenericReponseWithHeader::encode() const {
    JsonWriter w;
    w.put("header", header);
    w.put("body", body);
    return w.take();
}

const std::vector<std::string>& GenericReponseWithHeader::codingKeys() {
    static const std::vector<std::string> keys = {"header", "body"};
    return keys;
}

}  // namespace qox::api
