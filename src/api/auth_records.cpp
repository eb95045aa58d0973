#include "api/auth_records.h"

namespace qox::api {

Result<AuthObject> AuthObject::decode(const nlohmann::json& json) {
    AuthObject out;
    JsonReader r(json, "AuthObject");
    r.optional(out.accessToken, "oem-at");
    r.optional(out.refreshToken, "oem-rt");
    r.optional(out.tokenType, "oem-type");
    r.optional(out.accessTokenExpiry, "oem-ate");
    r.optional(out.refreshTokenExpiry, "oem-rte");
    r.optional(out.customerId, "customer_id");
    if (r.failed()) {
        return r.error();
    }
    return out;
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
    static const std::vector<std::string> keys = {"oem-at",  "oem-rt",  "oem-type",
                                                  "oem-ate", "oem-rte", "customer_id"};
    return keys;
}

Result<AuthToken> AuthToken::decode(const nlohmann::json& json) {
    AuthToken out;
    JsonReader r(json, "AuthToken");
    r.optional(out.code, "code");
    if (r.failed()) {
        return r.error();
    }
    return out;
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
    ResponseMessage out;
    JsonReader r(json, "ResponseMessage");
    r.required(out.code, "response_code");
    r.required(out.message, "message");
    if (r.failed()) {
        return r.error();
    }
    return out;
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
    TokenResponse out;
    JsonReader r(json, "TokenResponse");
    r.required(out.header, "header");
    r.required(out.body, "body");
    if (r.failed()) {
        return r.error();
    }
    return out;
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
    GenericReponseWithHeader out;
    JsonReader r(json, "GenericReponseWithHeader");
    r.required(out.header, "header");
    r.optional(out.body, "body");
    if (r.failed()) {
        return r.error();
    }
    return out;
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
