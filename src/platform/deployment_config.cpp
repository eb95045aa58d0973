#include "platform/deployment_config.h"

#include "platform/xdg_paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qox::platform {

namespace {
Error configError(long code, std::string text) {
    return Error{"DeploymentConfig", code, std::move(text), nlohmann::json::object()};
}
}  // namespace

std::vector<std::string> DeploymentConfig::requiredKeys() {
    std::vector<std::string> keys;
    for (auto key : {kApiHost,
                     kAuthHost,
                     kAssetBucketHost,
                     kDownloadBucketHost,
                     kCdnHost,
                     kReceiptHost,
                     kAnalyticsProjectToken,
                     kSdkSecretKey,
                     kAesGcmKeyHex,
                     kAesGcmIvHex,
                     kRsaPrivateKeyPem,
                     kLinkSalt,
                     kDeviceIdKey,
                     kWebHost,
                     kSecondWebHost,
                     kSupportHost,
                     kAppsHost,
                     kStoreAppsHost,
                     kStorePurchaseHost,
                     kSupportAnswersUrl,
                     kSocialXUrl,
                     kSocialInstagramUrl,
                     kSocialRedditUrl}) {
        keys.emplace_back(key);
    }
    return keys;
}

DeploymentConfig::DeploymentConfig(nlohmann::json values) : values_(std::move(values)) {
    if (!values_.is_object()) {
        values_ = nlohmann::json::object();
    }
}

std::string DeploymentConfig::defaultPath() {
    if (const char* path = std::getenv("QOXVPN_CONFIG"); path != nullptr && *path != '\0') {
        return path;
    }
    return xdgConfigHome() + "/QoxVPN/deployment.json";
}

Result<DeploymentConfig> DeploymentConfig::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return configError(1, "Deployment configuration not found: " + path);
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return configError(2, "Deployment configuration is not valid JSON: " + path);
    }
    if (!parsed.is_object()) {
        return configError(3, "Deployment configuration is not a JSON object: " + path);
    }
    return DeploymentConfig(std::move(parsed));
}

Result<DeploymentConfig> DeploymentConfig::loadDefault() {
    return load(defaultPath());
}

bool DeploymentConfig::has(std::string_view key) const {
    auto it = values_.find(std::string(key));
    return it != values_.end() && it->is_string() && !it->get<std::string>().empty();
}

Result<std::string> DeploymentConfig::require(std::string_view key) const {
    if (!has(key)) {
        return configError(4,
                           "Deployment configuration lacks the key \"" + std::string(key) + "\"");
    }
    return values_.at(std::string(key)).get<std::string>();
}

std::string DeploymentConfig::value(std::string_view key, std::string fallback) const {
    return has(key) ? values_.at(std::string(key)).get<std::string>() : std::move(fallback);
}

Status DeploymentConfig::validate() const {
    for (const auto& key : requiredKeys()) {
        if (auto value = require(key); !value) {
            return value.error();
        }
    }
    return success();
}

}  // namespace qox::platform
