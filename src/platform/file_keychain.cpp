#include "platform/file_keychain.h"

#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <mutex>

namespace qox::platform {
namespace {

using json = nlohmann::json;

// Read-modify-write of one file must not interleave between keychain objects over it.
std::mutex& lockFor(const std::string& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registryMutex);
    auto& entry = locks[path];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

bool wellFormed(const json& document) {
    if (!document.is_object() || !document.contains("items") || !document["items"].is_object()) {
        return false;
    }
    for (const auto& [prefix, items] : document["items"].items()) {
        if (!items.is_object()) {
            return false;
        }
        for (const auto& [key, value] : items.items()) {
            if (!value.is_string() || !base64Decode(value.get_ref<const std::string&>())) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

FileKeychain::FileKeychain(std::string prefix, std::string filePath, Logger logger)
    : Keychain(std::move(prefix)), filePath_(std::move(filePath)), logger_(std::move(logger)) {
    removeStaleTemporaries(filePath_);
}

std::string FileKeychain::defaultFilePath() {
    return xdgDataHome() + "/QoxVPN/keychain.json";
}

void FileKeychain::log(const std::string& line) const {
    if (logger_) {
        logger_(line);
    } else {
        Log::warning("Keychain", line);
    }
}

Status FileKeychain::ensurePrivate() {
    // Without a file there is nothing to read yet; the first write creates both private.
    if (::access(filePath_.c_str(), F_OK) != 0) {
        return success();
    }
    struct Target {
        const char* kind;
        std::string path;
        unsigned mode;
    };
    const Target targets[] = {{"folder", parentDirectory(filePath_), 0700},
                              {"file", filePath_, 0600}};
    std::string tightened;
    for (const auto& target : targets) {
        auto changed = makePrivate(target.path, target.mode);
        if (!changed && target.mode == 0600) {
            // The folder is ours and private, the file cannot be made so: it is not read, and
            // a fresh private store takes its place so the user can sign in again.
            if (auto moved = moveAside(filePath_)) {
                log("Keychain file " + filePath_ + " is open to other users and cannot be made " +
                    "private; moved to " + moved.value() + "; starting a fresh private one");
                return success();
            }
        }
        if (!changed) {
            return keychainError(KeychainError::storeUnusable,
                                 std::string("Keychain ") + target.kind + " " + target.path +
                                     " is open to other users and cannot be made private (" +
                                     changed.error().localizedDescription +
                                     "); no secrets are read from it");
        }
        if (changed.value()) {
            tightened += (tightened.empty() ? "" : ", ") + std::string(target.kind) + " " +
                         target.path + " from " + octal(*changed.value()) + " to " +
                         octal(target.mode);
        }
    }
    if (!tightened.empty()) {
        log("Keychain was open to other users, made private: " + tightened);
    }
    return success();
}

Result<nlohmann::json> FileKeychain::loadItems() {
    if (Status privateStore = ensurePrivate(); !privateStore) {
        return privateStore.error();
    }
    auto content = readWholeFile(filePath_);
    if (!content) {
        return keychainError(KeychainError::storeUnusable, content.error().localizedDescription);
    }
    if (!content.value()) {
        return json::object();
    }
    json document = json::parse(*content.value(), nullptr, false);
    if (!document.is_discarded() && wellFormed(document)) {
        return document["items"];
    }
    // Only the path goes to the log, never the content.
    auto moved = moveAside(filePath_);
    if (!moved) {
        return keychainError(KeychainError::storeUnusable,
                             "Corrupt keychain file " + filePath_ +
                                 " cannot be moved aside: " + moved.error().localizedDescription);
    }
    log("Corrupt keychain file " + filePath_ + " moved to " + moved.value() + "; starting empty");
    return json::object();
}

Status FileKeychain::saveItems(const nlohmann::json& items) {
    const std::string folder = parentDirectory(filePath_);
    if (!makeDirectories(folder, 0700)) {
        return keychainError(KeychainError::storeUnusable, "Cannot create folder " + folder);
    }
    json document = {{"version", 1}, {"items", items}};
    // writeFileAtomically creates the temp file with 0600 before a byte is written.
    Status written = writeFileAtomically(filePath_, document.dump(), 0600);
    if (!written) {
        return keychainError(KeychainError::storeUnusable, written.error().localizedDescription);
    }
    return success();
}

Result<std::optional<Keychain::Bytes>> FileKeychain::readItem(const std::string& key) {
    std::lock_guard lock(lockFor(filePath_));
    auto items = loadItems();
    if (!items) {
        return items.error();
    }
    const json& all = items.value();
    auto group = all.find(prefix());
    if (group == all.end() || !group->contains(key)) {
        return std::optional<Bytes>{};
    }
    return base64Decode((*group)[key].get_ref<const std::string&>());
}

Status FileKeychain::writeItem(const std::string& key, const Bytes& value) {
    std::lock_guard lock(lockFor(filePath_));
    auto items = loadItems();
    if (!items) {
        return items.error();
    }
    items.value()[prefix()][key] = base64Encode(value);
    return saveItems(items.value());
}

Status FileKeychain::removeItem(const std::string& key) {
    std::lock_guard lock(lockFor(filePath_));
    auto items = loadItems();
    if (!items) {
        return items.error();
    }
    auto group = items.value().find(prefix());
    if (group == items.value().end() || group->erase(key) == 0) {
        return success();
    }
    if (group->empty()) {
        items.value().erase(prefix());
    }
    return saveItems(items.value());
}

}  // namespace qox::platform
