/*
 * Reads the deployment's host names from the configuration and answers which one serves an
 * endpoint. fromConfig is all or nothing: the first missing host or an unsupported scheme returns
 * an error instead of a partly filled set. urlAuthority cuts the same name-and-port form out of a
 * URL, so a request's target can be compared with a configured host.
 */
#include "api/api_hosts.h"

namespace qox::api {

Result<ApiHosts> ApiHosts::fromConfig(const platform::DeploymentConfig& config) {
    using platform::DeploymentConfig;
    ApiHosts hosts;
    struct Field {
        std::string_view key;
        std::string* out;
    };
    for (const Field& field : {Field{DeploymentConfig::kApiHost, &hosts.api},
                               Field{DeploymentConfig::kAuthHost, &hosts.auth},
                               Field{DeploymentConfig::kAssetBucketHost, &hosts.assetBucket},
                               Field{DeploymentConfig::kDownloadBucketHost, &hosts.downloadBucket},
                               Field{DeploymentConfig::kCdnHost, &hosts.cdn},
                               Field{DeploymentConfig::kReceiptHost, &hosts.receipt}}) {
        auto value = config.require(field.key);
        if (!value) {
            return value.error();
        }
        *field.out = value.value();
    }
    // Only the scheme has a default; the comparison below accepts lower case alone.
    const std::string scheme = config.value(DeploymentConfig::kScheme, "https");
    if (scheme != "https" && scheme != "http") {
        return Error{"Deployment", 1, "Unsupported scheme \"" + scheme + "\"",
                     nlohmann::json::object()};
    }
    hosts.scheme = scheme;
    return hosts;
}

const std::string& ApiHosts::name(Host host) const {
    switch (host) {
        case Host::DialerGateway:
        case Host::FusionAuth:
            return api;
        case Host::S3:
            return assetBucket;
        case Host::RemoteConfiguration:
            return cdn;
        case Host::AppleReceipt:
            return receipt;
    }
    return api;
}

std::string urlAuthority(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(scheme + 3);
    // The path is cut off before the "@" search, so an "@" in a path or query is not taken for
    // user info: "user@name:8443/a@b" gives "name:8443".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    return std::string(rest);
}

}  // namespace qox::api
