#pragma once

#include "platform/error.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

#include <string>
#include <string_view>
#include <vector>

namespace qox::platform {

// What a deployment sets for the client: hosts, keys and tokens that must never live in the
// source tree. A JSON object of string values, read from $QOXVPN_CONFIG or else
// $XDG_CONFIG_HOME/QoxVPN/deployment.json. The stand-in provider writes a complete one.
class DeploymentConfig {
  public:
    // Hosts are "name" or "name:port", without scheme or slashes.
    static constexpr std::string_view kApiHost = "api_host";
    static constexpr std::string_view kAuthHost = "auth_host";
    static constexpr std::string_view kAssetBucketHost = "asset_bucket_host";
    static constexpr std::string_view kDownloadBucketHost = "download_bucket_host";
    static constexpr std::string_view kCdnHost = "cdn_host";
    static constexpr std::string_view kReceiptHost = "receipt_host";
    static constexpr std::string_view kInventoryUrl = "inventory_url";
    static constexpr std::string_view kAnalyticsEndpoint = "analytics_endpoint";  // full URL
    static constexpr std::string_view kAnalyticsProjectToken = "analytics_project_token";
    static constexpr std::string_view kSdkSecretKey = "sdk_secret_key";
    static constexpr std::string_view kAesGcmKeyHex = "aes_gcm_key_hex";
    static constexpr std::string_view kAesGcmIvHex = "aes_gcm_iv_hex";
    static constexpr std::string_view kRsaPrivateKeyPem = "rsa_private_key_pem";
    static constexpr std::string_view kLinkSalt = "link_salt";
    static constexpr std::string_view kDeviceIdKey = "device_id_key";
    // Hosts and complete addresses of the web pages the application links to.
    static constexpr std::string_view kWebHost = "web_host";
    static constexpr std::string_view kSecondWebHost = "second_web_host";
    static constexpr std::string_view kSupportHost = "support_host";
    static constexpr std::string_view kAppsHost = "apps_host";  // of the sign-in redirect
    static constexpr std::string_view kStoreAppsHost = "store_apps_host";
    static constexpr std::string_view kStorePurchaseHost = "store_purchase_host";
    static constexpr std::string_view kSupportAnswersUrl = "support_answers_url";
    static constexpr std::string_view kSocialXUrl = "social_x_url";
    static constexpr std::string_view kSocialInstagramUrl = "social_instagram_url";
    static constexpr std::string_view kSocialRedditUrl = "social_reddit_url";
    // Optional: a PEM file of an extra certificate authority to trust (the stand-in's).
    static constexpr std::string_view kExtraCaFile = "extra_ca_file";
    // Optional: the vendor's page about the runtime the application needs (no row without it).
    static constexpr std::string_view kRuntimeSupportUrl = "runtime_support_url";
    // Optional: a PEM file of the only authority whose signatures update packages may carry;
    // without it no downloaded update is opened.
    static constexpr std::string_view kUpdateSigningCaFile = "update_signing_ca_file";
    // Optional: "file" keeps secrets in the private file store even where the session has a
    // Secret Service (stand-in deployments: their accounts must not mix with the desktop's).
    static constexpr std::string_view kKeychainStore = "keychain_store";
    // Optional: "http" lets loopback hosts be reached without TLS (never other hosts).
    static constexpr std::string_view kScheme = "scheme";
    // Optional: whole seconds an account-API request may take in all (default 180).
    static constexpr std::string_view kApiRequestDeadlineSeconds = "api_request_deadline_seconds";
    // Optional: where the identity service's custom-token sign-in is posted (full URL).
    static constexpr std::string_view kIdentityServiceUrl = "identity_service_url";

    // Keys without which the application refuses to start.
    static std::vector<std::string> requiredKeys();

    DeploymentConfig();
    explicit DeploymentConfig(nlohmann::json values);

    static std::string defaultPath();
    // A missing or unreadable file, invalid JSON or a non-object is an error naming the path;
    // so is a file or folder another user owns (root aside) or may write, with the fix.
    static Result<DeploymentConfig> load(const std::string& path);
    static Result<DeploymentConfig> loadDefault();

    bool has(std::string_view key) const;
    // The value, or an error naming the missing key.
    Result<std::string> require(std::string_view key) const;
    std::string value(std::string_view key, std::string fallback = {}) const;
    // Every required key present and non-empty, else an error naming the first missing one;
    // plain http ("scheme") only for a loopback api_host.
    Status validate() const;

    const nlohmann::json& values() const { return *values_; }

  private:
    // Behind a pointer so the many includers of this header need not compile the JSON library;
    // always an object, never changed after construction, so copies may share it.
    std::shared_ptr<const nlohmann::json> values_;
};

}  // namespace qox::platform
