/*
 * Turns a bundle's Info.plist into a checked BundleConfiguration, stopping at the first problem.
 * Required texts are read through one table, then the store version gets its own number checks,
 * and the release code comes last because it has a fallback. Failures become localised errors that
 * carry the key or path concerned. The object is returned only when all required values are in
 * place.
 */
#include "core/bundle_configuration.h"

#include "core/configuration_error.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace qox::core {

namespace {

// Chooses the message by code: a code other than kMissingKey gets the wrong-type text.
Error keyError(BundleConfiguration::ErrorCode code, std::string_view key) {
    const char* textKey = code == BundleConfiguration::kMissingKey
                              ? "configuration.error.info.missing.key"
                              : "configuration.error.info.wrong.type";
    return configurationError(BundleConfiguration::kErrorDomain, code, textKey, key);
}

// Absent → kMissingKey; present but not text → kWrongType.
Result<std::string> requireString(const platform::Bundle& bundle, std::string_view key) {
    const auto object = bundle.object(key);
    if (!object) {
        return keyError(BundleConfiguration::kMissingKey, key);
    }
    if (!object->is_string()) {
        return keyError(BundleConfiguration::kWrongType, key);
    }
    return object->get<std::string>();
}

}  // namespace

Result<BundleConfiguration> BundleConfiguration::load(const platform::Bundle& bundle) {
    // Tested before the keys, so an unreadable file is reported as such and not as a missing first
    // key.
    if (const auto& infoError = bundle.infoError()) {
        auto error =
            configurationError(kErrorDomain, kInfoUnreadable, "configuration.error.info.unreadable",
                               bundle.resourcePath() + "/Info.plist");
        // Added beside "argument", which holds the path, so the reader's own reason is kept for
        // logs.
        error.userInfo["underlying"] = infoError->localizedDescription;
        return error;
    }

    BundleConfiguration config;
    // Table order decides which key is reported when several are bad. The pointers refer to the
    // local config and are used only in the loop below.
    const std::pair<std::string_view, std::string*> texts[] = {
        {kShortVersionKey, &config.shortVersion_},
        {kBuildVersionKey, &config.versionWithBuild_},
        {kApplicationBundleIdentifierKey, &config.applicationBundleIdentifier_},
        {kLauncherBundleIdentifierKey, &config.launcherBundleIdentifier_},
        {kPacketTunnelIdentifierKey, &config.packetTunnelIdentifier_},
        {kWireguardPacketTunnelIdentifierKey, &config.wireguardPacketTunnelIdentifier_},
        {kPacketTunnelGroupKey, &config.packetTunnelGroup_},
    };
    for (const auto& [key, field] : texts) {
        auto value = requireString(bundle, key);
        if (!value) {
            return value.error();
        }
        *field = std::move(value).value();
    }
    // Until here versionWithBuild_ holds the bare build number, so this must follow the loop and
    // run once: "3.4.0" and "57" give "3.4.0 (57)".
    config.versionWithBuild_ = config.shortVersion_ + " (" + config.versionWithBuild_ + ")";

    // A number in the property list; the text "1" is a packaging mistake, not a version.
    const auto storeVersion = bundle.object(kDataStoreVersionKey);
    if (!storeVersion) {
        return keyError(kMissingKey, kDataStoreVersionKey);
    }
    if (!storeVersion->is_number_integer()) {
        return keyError(kWrongType, kDataStoreVersionKey);
    }
    // is_number_integer() also accepts unsigned values, and get() converts without a range check.
    // 9223372036854775808, one above the int64 maximum, would turn negative, so it is refused as a
    // wrong type.
    if (storeVersion->is_number_unsigned() &&
        storeVersion->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return keyError(kWrongType, kDataStoreVersionKey);
    }
    config.dataStoreVersion_ = storeVersion->get<std::int64_t>();

    config.releaseCode_ = readReleaseCode(bundle);
    return config;
}

Result<BundleConfiguration> BundleConfiguration::loadMain() {
    return load(*platform::Bundle::main());
}

std::string BundleConfiguration::readReleaseCode(const platform::Bundle& bundle) {
    return bundle.string(kReleaseCodeKey).value_or(std::string(kDefaultReleaseCode));
}

Result<std::string> BundleConfiguration::applicationSupportURL(const platform::Bundle& bundle) {
    auto folder = bundle.applicationSupportDirectory();
    if (!folder) {
        // The folder's own failure text becomes the message argument.
        auto error = configurationError(kErrorDomain, kNoApplicationSupport,
                                        "configuration.error.application.support",
                                        folder.error().localizedDescription);
        return error;
    }
    return folder;
}

}  // namespace qox::core
