/*
 * Locates the resources folder, reads its Info.plist into a dictionary, and answers lookups of
 * keys, resource files and the per-user data folder. The constructor loads the dictionary once,
 * and key lookups then read it without a lock. The main bundle sits in one mutex-guarded slot,
 * filled on first request and replaceable. Callers get shared ownership, so a replaced bundle
 * lives until its last holder lets go.
 */
#include "platform/bundle.h"

#include "platform/property_list.h"
#include "platform/xdg_paths.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef QOX_SOURCE_RESOURCES_DIR
#define QOX_SOURCE_RESOURCES_DIR ""
#endif

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

std::mutex& mainMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference it returns is unguarded: hold mainMutex() for as long as it is used.
std::shared_ptr<const Bundle>& mainSlot() {
    static std::shared_ptr<const Bundle> bundle;
    return bundle;
}

// A relative path made only of normal components (no "..", no root).
bool staysInside(const fs::path& relative) {
    if (relative.is_absolute() || relative.has_root_name()) {
        return false;
    }
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused even though it
    // would end up inside.
    for (const auto& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// Empty on failure, which makes locateResources() skip the installed layout.
std::string executableDirectory() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

}  // namespace

Bundle::Bundle(std::string resourcePath, std::string dataHome)
    : resourcePath_(std::move(resourcePath)), dataHome_(std::move(dataHome)) {
    // Starting from an empty object means that after either failure below, key lookups simply find
    // nothing.
    auto info = nlohmann::json::object();
    auto loaded = PropertyList::load((fs::path(resourcePath_) / "Info.plist").string());
    if (!loaded.ok()) {
        infoError_ = loaded.error();
    } else if (!loaded.value().is_object()) {
        infoError_ = Error{std::string(kErrorDomain), 1,
                           "Info.plist in " + resourcePath_ + " is not a dictionary"};
    } else {
        info = std::move(loaded).value();
    }
    info_ = std::make_shared<const nlohmann::json>(std::move(info));
}

std::shared_ptr<const Bundle> Bundle::main() {
    std::lock_guard lock(mainMutex());
    auto& slot = mainSlot();
    if (!slot) {
        // Built with the lock held, so concurrent first callers share one bundle; the constructor
        // must therefore never call main().
        slot = std::make_shared<const Bundle>(locateResources());
    }
    return slot;
}

void Bundle::setMain(std::shared_ptr<const Bundle> bundle) {
    std::lock_guard lock(mainMutex());
    mainSlot() = std::move(bundle);
}

std::string Bundle::locateResources() {
    if (const char* env = std::getenv("QOXVPN_RESOURCES"); env != nullptr && *env != '\0') {
        return env;
    }
    if (std::string exeDir = executableDirectory(); !exeDir.empty()) {
        // For an executable in /usr/bin this is /usr/bin/../share/qoxvpn, returned as
        // /usr/share/qoxvpn.
        fs::path installed = fs::path(exeDir) / ".." / "share" / "qoxvpn";
        std::error_code error;
        if (fs::is_regular_file(installed / "Info.plist", error)) {
            return fs::weakly_canonical(installed, error).string();
        }
    }
    return QOX_SOURCE_RESOURCES_DIR;
}

std::optional<nlohmann::json> Bundle::object(std::string_view forInfoDictionaryKey) const {
    auto it = info_->find(forInfoDictionaryKey);
    if (it == info_->end()) {
        return std::nullopt;
    }
    // A copy, so it outlives the bundle.
    return *it;
}

std::optional<std::string> Bundle::string(std::string_view forInfoDictionaryKey) const {
    auto it = info_->find(forInfoDictionaryKey);
    if (it == info_->end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::string> Bundle::path(std::string_view forResource, std::string_view ofType,
                                        std::optional<std::string_view> inDirectory) const {
    if (forResource.empty()) {
        return std::nullopt;
    }
    std::string fileName(forResource);
    if (!ofType.empty()) {
        fileName += ".";
        fileName += ofType;
    }
    fs::path relative = inDirectory ? fs::path(*inDirectory) / fileName : fs::path(fileName);
    // Checked after joining, so ".." in either part is caught; an absolute file name replaces the
    // directory in the join and is refused too.
    if (!staysInside(relative)) {
        return std::nullopt;
    }
    fs::path full = fs::path(resourcePath_) / relative;
    std::error_code error;
    // With the error-code overload, a path that cannot be examined counts as not found instead of
    // throwing.
    if (!fs::is_regular_file(full, error)) {
        return std::nullopt;
    }
    return full.string();
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    return string("CFBundleIdentifier");
}
std::optional<std::string> Bundle::shortVersion() const {
    return string("CFBundleShortVersionString");
}
std::optional<std::string> Bundle::buildVersion() const {
    return string("CFBundleVersion");
}

Result<std::string> Bundle::applicationSupportDirectory() const {
    std::string base = dataHome_.empty() ? xdgDataHome() : dataHome_;
    std::string folder = (fs::path(base) / kApplicationFolderName).string();
    // Runs on every call, so a folder deleted meanwhile is created again.
    if (!makeDirectories(folder, 0700)) {
        return Error{std::string(kErrorDomain), 2,
                     "Cannot create the application data folder " + folder};
    }
    return folder;
}

}  // namespace qox::platform
