#pragma once

#include "platform/error.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qox::platform {

// The application's resources folder and its Info.plist (XML property list, read once when the
// bundle is built: the file is part of the installation and does not change while running).
// A missing or malformed Info.plist leaves an empty dictionary and is reported by infoError();
// callers decide which keys are required.
class Bundle {
  public:
    static constexpr std::string_view kErrorDomain = "Bundle";
    static constexpr std::string_view kApplicationFolderName = "QoxVPN";

    // `dataHome` is the base of applicationSupportDirectory(); empty means $XDG_DATA_HOME.
    explicit Bundle(std::string resourcePath, std::string dataHome = {});

    // The process-wide application bundle, built on first use over locateResources().
    static std::shared_ptr<const Bundle> main();
    // Replaces the main bundle (tests, or the app after choosing another folder); null restores
    // the default on next use.
    static void setMain(std::shared_ptr<const Bundle> bundle);

    // The resources folder, first match wins:
    //  1. $QOXVPN_RESOURCES when set and non-empty (explicit override);
    //  2. <executable dir>/../share/qoxvpn when it holds an Info.plist (installed layout);
    //  3. the source tree's resources/ folder, baked in at build time (development runs).
    static std::string locateResources();

    const std::string& resourcePath() const { return resourcePath_; }
    const nlohmann::json& infoDictionary() const { return *info_; }
    const std::optional<Error>& infoError() const { return infoError_; }

    std::optional<nlohmann::json> object(std::string_view forInfoDictionaryKey) const;
    // The value when it is a string; nullopt when absent or of another type.
    std::optional<std::string> string(std::string_view forInfoDictionaryKey) const;

    // "<resourcePath>/<inDirectory>/<name>.<ext>" when that regular file exists. An empty `ext`
    // means the name is used as is. Names and directories that would leave the resources
    // folder ("..", absolute paths) find nothing.
    std::optional<std::string> path(std::string_view forResource, std::string_view ofType,
                                    std::optional<std::string_view> inDirectory = {}) const;

    std::optional<std::string> bundleIdentifier() const;  // "CFBundleIdentifier"
    std::optional<std::string> shortVersion() const;      // "CFBundleShortVersionString"
    std::optional<std::string> buildVersion() const;      // "CFBundleVersion"

    // $XDG_DATA_HOME/QoxVPN, created with mode 0700 when missing.
    Result<std::string> applicationSupportDirectory() const;

  private:
    std::string resourcePath_;
    std::string dataHome_;
    // Behind a pointer so the many includers of this header need not compile the JSON library;
    // never null, and never changed after construction, so copies may share it.
    std::shared_ptr<const nlohmann::json> info_;
    std::optional<Error> infoError_;
};

}  // namespace qox::platform
