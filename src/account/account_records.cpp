/*
 * Converts four account replies between JSON and plain structs. Each decode passes decodeWith a
 * lambda that binds members to keys through a JsonReader, and each encode writes the same keys
 * through a JsonWriter and takes the finished object from it. codingKeys lists those names once
 * more. A key is therefore spelled in three places for each record, and a change to one must be
 * made in all three.
 */
#include "account/account_records.h"

namespace qox::account {

using api::decodeWith;
using api::JsonReader;
using api::JsonWriter;

Result<PasswordResponseModel> PasswordResponseModel::decode(const nlohmann::json& json) {
    // The member is `secret` but the key is "password". The text is kept as it arrived;
    // UserAuthentication::sendPasswordRequest decrypts it.
    return decodeWith<PasswordResponseModel>(
        json, "PasswordResponseModel",
        [](JsonReader& r, auto& o) { r.required(o.secret, "password"); });
}
nlohmann::json PasswordResponseModel::encode() const {
    JsonWriter w;
    w.put("password", secret);
    return w.take();
}
const std::vector<std::string>& PasswordResponseModel::codingKeys() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> keys = {"password"};
    return keys;
}

Result<MigrateTokenResponseModel> MigrateTokenResponseModel::decode(const nlohmann::json& json) {
    return decodeWith<MigrateTokenResponseModel>(json, "MigrateTokenResponseModel",
                                                 [](JsonReader& r, auto& o) {
                                                     r.required(o.token, "token");
                                                     r.required(o.refreshToken, "refreshToken");
                                                 });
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
    // The only field here read as optional: a reply may leave `migrated` unset and still be a
    // record.
    return decodeWith<MigrateToEmailResponseModel>(
        json, "MigrateToEmailResponseModel",
        [](JsonReader& r, auto& o) { r.optional(o.migrated, "migrated"); });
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
    return decodeWith<CustomToken>(json, "CustomToken",
                                   [](JsonReader& r, auto& o) { r.required(o.token, "token"); });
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
