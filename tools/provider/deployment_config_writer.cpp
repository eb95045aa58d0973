/*
 * Turns this provider's address and secrets into the JSON configuration a client loads. build()
 * derives the host and base URL texts from the fields, fills in host roles, service URLs and keys,
 * and adds the certificate paths only when they are set; write() dumps that same object to a
 * private file. The port must be set beforehand, since its default of 0 would go into the
 * addresses as it stands.
 */
#include "provider/deployment_config_writer.h"

#include "platform/deployment_config.h"
#include "provider/private_file.h"

namespace qox::provider {

using platform::DeploymentConfig;

nlohmann::json DeploymentConfigWriter::build(const ProviderSecrets& secrets) const {
    const std::string hostPort = host + ":" + std::to_string(port);
    const std::string base = scheme + "://" + hostPort;
    nlohmann::json config = nlohmann::json::object();
    auto set = [&config](std::string_view key, std::string value) {
        config[std::string(key)] = std::move(value);
    };
    // Twelve host keys get the same value, so the client reaches this one server whichever role it
    // asks for.
    for (auto key : {DeploymentConfig::kApiHost, DeploymentConfig::kAuthHost,
                     DeploymentConfig::kAssetBucketHost, DeploymentConfig::kDownloadBucketHost,
                     DeploymentConfig::kCdnHost, DeploymentConfig::kReceiptHost,
                     DeploymentConfig::kWebHost, DeploymentConfig::kSecondWebHost,
                     DeploymentConfig::kSupportHost, DeploymentConfig::kAppsHost,
                     DeploymentConfig::kStoreAppsHost, DeploymentConfig::kStorePurchaseHost}) {
        set(key, hostPort);
    }
    set(DeploymentConfig::kInventoryUrl, base + "/sdk/inventory");
    set(DeploymentConfig::kSupportAnswersUrl, base + "/support/answers");
    set(DeploymentConfig::kSocialXUrl, base + "/social/x");
    set(DeploymentConfig::kSocialInstagramUrl, base + "/social/instagram");
    set(DeploymentConfig::kSocialRedditUrl, base + "/social/reddit");
    set(DeploymentConfig::kAnalyticsEndpoint, base + "/analytics/track");
    set(DeploymentConfig::kIdentityServiceUrl, base + "/identity/v1/signInWithCustomToken");
    set(DeploymentConfig::kAnalyticsProjectToken, secrets.analyticsProjectToken);
    set(DeploymentConfig::kSdkSecretKey, secrets.sdkSecretKey);
    set(DeploymentConfig::kAesGcmKeyHex, secrets.aesGcmKeyHex);
    set(DeploymentConfig::kAesGcmIvHex, secrets.aesGcmIvHex);
    set(DeploymentConfig::kRsaPrivateKeyPem, secrets.rsaPrivateKeyPem);
    set(DeploymentConfig::kLinkSalt, secrets.linkSalt);
    set(DeploymentConfig::kDeviceIdKey, secrets.deviceIdKey);
    // An empty path leaves the key out, rather than giving the client an empty file name.
    if (!caCertFile.empty()) {
        set(DeploymentConfig::kExtraCaFile, caCertFile);
    }
    if (!updateSigningCaFile.empty()) {
        set(DeploymentConfig::kUpdateSigningCaFile, updateSigningCaFile);
    }
    set(DeploymentConfig::kScheme, scheme);
    // The stand-in's accounts stay out of the desktop's keyring.
    set(DeploymentConfig::kKeychainStore, "file");
    return config;
}

Status DeploymentConfigWriter::write(const std::string& path,
                                     const ProviderSecrets& secrets) const {
    // dump() throws on a string that is not valid UTF-8, and it runs before writePrivateFile is
    // called, so the file is not touched in that case.
    return writePrivateFile(path, build(secrets).dump(2) + "\n");
}

}  // namespace qox::provider
