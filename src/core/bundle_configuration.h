#pragma once

#include "platform/bundle.h"
#include "platform/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qox::core {

// The main application's Info.plist settings, read and checked once at start-up. Every key but
// "Release Code" is required: a missing one, or one of the wrong type, fails load() with an
// error naming the key, so the app can report a damaged installation instead of stopping
// wherever the value is first used.
class BundleConfiguration {
  public:
    static constexpr std::string_view kErrorDomain = "BundleConfiguration";
    enum ErrorCode : long {
        kInfoUnreadable = 1,  // no Info.plist, or one that does not parse
        kMissingKey = 2,
        kWrongType = 3,
        kNoApplicationSupport = 4,
    };

    static constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
    static constexpr std::string_view kBuildVersionKey = "CFBundleVersion";
    static constexpr std::string_view kReleaseCodeKey = "Release Code";
    static constexpr std::string_view kDataStoreVersionKey = "Data Store Version";
    static constexpr std::string_view kApplicationBundleIdentifierKey =
        "Application Bundle identifier";
    static constexpr std::string_view kLauncherBundleIdentifierKey = "Launcher Bundle identifier";
    static constexpr std::string_view kPacketTunnelIdentifierKey = "Packet Tunnel Identifier";
    static constexpr std::string_view kWireguardPacketTunnelIdentifierKey =
        "Wireguard Packet Tunnel Identifier";
    static constexpr std::string_view kPacketTunnelGroupKey = "Packet Tunnel Group";
    static constexpr std::string_view kDefaultReleaseCode = "PRODUCTION";

    static Result<BundleConfiguration> load(const platform::Bundle& bundle);
    // Over platform::Bundle::main().
    static Result<BundleConfiguration> loadMain();

    // "Release Code" never fails: "PRODUCTION" without an Info.plist, without the key, or when
    // the value is not text. Keychain item names and analytics read it without a full load.
    static std::string readReleaseCode(const platform::Bundle& bundle);

    // The application's own data folder ($XDG_DATA_HOME/QoxVPN), created when missing.
    static Result<std::string> applicationSupportURL(const platform::Bundle& bundle);

    const std::string& shortVersion() const { return shortVersion_; }
    // "3.4.0 (57)": short version, then the build in brackets.
    const std::string& versionWithBuild() const { return versionWithBuild_; }
    const std::string& releaseCode() const { return releaseCode_; }
    std::int64_t dataStoreVersion() const { return dataStoreVersion_; }
    const std::string& applicationBundleIdentifier() const { return applicationBundleIdentifier_; }
    const std::string& launcherBundleIdentifier() const { return launcherBundleIdentifier_; }
    const std::string& packetTunnelIdentifier() const { return packetTunnelIdentifier_; }
    const std::string& wireguardPacketTunnelIdentifier() const {
        return wireguardPacketTunnelIdentifier_;
    }
    const std::string& packetTunnelGroup() const { return packetTunnelGroup_; }

  private:
    BundleConfiguration() = default;

    std::string shortVersion_;
    std::string versionWithBuild_;
    std::string releaseCode_;
    std::int64_t dataStoreVersion_ = 0;
    std::string applicationBundleIdentifier_;
    std::string launcherBundleIdentifier_;
    std::string packetTunnelIdentifier_;
    std::string wireguardPacketTunnelIdentifier_;
    std::string packetTunnelGroup_;
};

}  // namespace qox::core
