/*
 * Turns the deployment configuration into a checked set of decryption values, stopping at the
 * first one that fails. Failures go through secretsError, with code 1 for a missing or empty value
 * and code 2 for a wrong form, and carry the key's name but not its value.
 */
#include "core/qox_vpn_secrets.h"

#include "core/hex_encoding.h"

namespace qox::core {
namespace {

Error secretsError(long code, std::string_view key, const std::string& problem) {
    return Error{"QoxVPNSecrets", code,
                 "Deployment configuration value \"" + std::string(key) + "\" " + problem,
                 nlohmann::json{{"key", key}}};
}

}  // namespace

Result<QoxVPNSecrets> QoxVPNSecrets::fromConfig(const platform::DeploymentConfig& config) {
    using platform::DeploymentConfig;
    QoxVPNSecrets secrets;
    struct Field {
        std::string_view key;
        std::string* value;
        std::size_t bytes;  // hexadecimal values only
    };
    const Field fields[] = {{DeploymentConfig::kAesGcmKeyHex, &secrets.aesKeyHex, 32},
                            {DeploymentConfig::kAesGcmIvHex, &secrets.aesIvHex, 16},
                            {DeploymentConfig::kRsaPrivateKeyPem, &secrets.rsaPrivateKey, 0}};
    for (const auto& field : fields) {
        auto value = config.require(field.key);
        if (!value || value.value().empty()) {
            return secretsError(1, field.key, "is missing");
        }
        // A size of 0 turns the hexadecimal check off, so here the PEM entry only has to be
        // non-empty. For the others the decoded length counts: 32 bytes means 64 digits.
        if (field.bytes != 0) {
            auto bytes = hexadecimalBytes(value.value());
            if (!bytes || bytes->size() != field.bytes) {
                return secretsError(
                    2, field.key,
                    "must be " + std::to_string(field.bytes * 2) + " hexadecimal digits");
            }
        }
        *field.value = std::move(value).value();
    }
    return secrets;
}

}  // namespace qox::core
