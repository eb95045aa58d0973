/*
 * Finds, vets and parses the deployment's JSON file, then answers lookups from the object it
 * holds. Loading opens the file first, checks the owner and mode of the file and its folder, and
 * reads the text only when neither was refused. It does not look at the keys; that takes a
 * separate call to validate(). Lookups by key rest on has(), so a value that is empty or not a
 * string counts as missing.
 */
#include "platform/deployment_config.h"

#include "platform/loopback_host.h"
#include "platform/xdg_paths.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace qox::platform {

namespace {
Error configError(long code, std::string text) {
    return Error{"DeploymentConfig", code, std::move(text), nlohmann::json::object()};
}

// The file steers hosts, keys and the helper installer the app runs: like ssh's strict modes,
// it and its folder must belong to us (or root) and be writable by nobody else.
std::optional<std::string> looseness(const struct stat& info, const std::string& what) {
    // Ownership is tested before the mode bits, because an owner can change the mode again
    // whatever it says now.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return what + " belongs to another user; it must belong to you or to root";
    }
    // A sticky folder (such as /tmp) lets nobody else replace what is ours in it.
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    // Group write is refused as well as world write: 0664 fails and 0644 passes. A folder with
    // mode 1777 passes because of its sticky bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
        return what + " is writable by other users; fix it with: chmod go-w " + what;
    }
    return std::nullopt;
}
}  // namespace

std::vector<std::string> DeploymentConfig::requiredKeys() {
    std::vector<std::string> keys;
    // The order matters: validate() walks this list and reports the first key that fails. Keys
    // left out, such as the scheme, do not stop validation by being absent.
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

DeploymentConfig::DeploymentConfig() : DeploymentConfig(nlohmann::json::object()) {}

DeploymentConfig::DeploymentConfig(nlohmann::json values) {
    // Anything but an object is replaced by an empty one, so lookups can rely on object access and
    // simply find no keys.
    if (!values.is_object()) {
        values = nlohmann::json::object();
    }
    values_ = std::make_shared<const nlohmann::json>(std::move(values));
}

std::string DeploymentConfig::defaultPath() {
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("QOXVPN_CONFIG"); path != nullptr && *path != '\0') {
        return path;
    }
    return xdgConfigHome() + "/QoxVPN/deployment.json";
}

Result<DeploymentConfig> DeploymentConfig::load(const std::string& path) {
    // The path may name something other than a regular file, and that is known only after fstat().
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return configError(1, "Deployment configuration not found: " + path);
    }
    // Checked on the open file, so it cannot be swapped between the check and the read.
    struct stat info {};
    std::string text;
    std::optional<std::string> refused;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refused = path + " is not a regular file";
    } else {
        refused = looseness(info, path);
    }
    struct stat folder {};
    // A bare file name such as "deployment.json" has an empty parent, so the current folder is
    // checked in its place.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!refused && ::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0) {
        refused = looseness(folder, parent.empty() ? std::string(".") : parent);
    }
    if (!refused) {
        char buffer[4096];
        // One read() may return less than the buffer holds, so only the bytes it reports are
        // appended and the loop goes on; 10000 bytes take at least three rounds.
        for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // The refusal is acted on only here, so the single close() above serves both outcomes.
    if (refused) {
        return configError(5, "Deployment configuration refused: " + *refused);
    }
    // With exceptions off, a syntax error comes back as a discarded value. An empty file ends up
    // there too.
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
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
    auto it = values_->find(std::string(key));
    return it != values_->end() && it->is_string() && !it->get<std::string>().empty();
}

Result<std::string> DeploymentConfig::require(std::string_view key) const {
    // Passing has() proves that the key exists and holds a string, so at() and get() below cannot
    // throw for a missing key or a wrong type.
    if (!has(key)) {
        return configError(4,
                           "Deployment configuration lacks the key \"" + std::string(key) + "\"");
    }
    return values_->at(std::string(key)).get<std::string>();
}

std::string DeploymentConfig::value(std::string_view key, std::string fallback) const {
    return has(key) ? values_->at(std::string(key)).get<std::string>() : std::move(fallback);
}

Status DeploymentConfig::validate() const {
    for (const auto& key : requiredKeys()) {
        if (auto value = require(key); !value) {
            return value.error();
        }
    }
    // Plain http carries tokens in the clear, so it is only for a stand-in on this machine;
    // said once at start rather than at every request.
    if (value(kScheme) == "http" && !isLoopbackHost(value(kApiHost))) {
        // The loop above has already established that api_host is not empty. An absent scheme
        // reads as an empty string and does not lead here.
        return configError(6, "Deployment configuration asks for plain http to \"" +
                                  value(kApiHost) +
                                  "\"; only a loopback api_host may use \"scheme\": \"http\"");
    }
    return success();
}

}  // namespace qox::platform
