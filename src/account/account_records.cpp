#include "account/account_records.h"

namespace qox::account {

using api::JsonReader;
using api::JsonWriter;

Result<PasswordResponseModel> PasswordResponseModel::decode(const nlohmann::json& json) {
    PasswordResponseModel out;
    JsonReader r(json, "PasswordResponseModel");
    r.required(out.secret, "password");
    if (r.failed()) {
        return r.error();
    }
    return out;
}
nlohmann::json PasswordResponseModel::encode() const {
    JsonWriter w;
    w.put("password", secret);
    return w.take();
}
const std::vector<std::string>& PasswordResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"password"};
    return keys;
}

Result<MigrateTokenResponseModel> MigrateTokenResponseModel::decode(const nlohmann::json& json) {
    MigrateTokenResponseModel out;
    JsonReader r(json, "MigrateTokenResponseModel");
    r.required(out.token, "token");
    r.required(out.refreshToken, "refreshToken");
    if (r.failed()) {
        return r.error();
    }
    return out;
}
nlohmann::json MigrateTokenResponseModel::encode() const {
    JsonWriter w;
    w.put("token", token);
    w.put("refreshToken", refreshToken);
    return w.take();
}
const std::vector<std::string>& MigrateTokenResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"token", "refreshToken"};
    return keys;
}

Result<MigrateToEmailResponseModel> MigrateToEmailResponseModel::decode(
    const nlohmann::json& json) {
    MigrateToEmailResponseModel out;
    JsonReader r(json, "MigrateToEmailResponseModel");
    r.optional(out.migrated, "migrated");
    if (r.failed()) {
        return r.error();
    }
    return out;
}
nlohmann::json MigrateToEmailResponseModel::encode() const {
    JsonWriter w;
    w.put("migrated", migrated);
    return w.take();
}
const std::vector<std::string>& MigrateToEmailResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"migrated"};
    return keys;
}

Result<CustomToken> CustomToken::decode(const nlohmann::json& json) {
    CustomToken out;
    JsonReader r(json, "CustomToken");
    r.required(out.token, "token");
    if (r.failed()) {
        return r.error();
    }
    return out;
}
nlohmann::json CustomToken::encode() const {
    JsonWriter w;
    w.put("token", token);
    return w.take();
}
const std::vector<std::string>& CustomToken::codingKeys() {
    static const std::vector<std::string> keys = {"token"};
    return keys;
}

}  // namespace qox::account
