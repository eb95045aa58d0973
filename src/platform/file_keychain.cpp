/*
 * Stores secrets as base64 strings in one JSON document, grouped by keychain prefix and then by
 * key. Each read, write or removal takes the mutex for the file's path and loads the whole
 * document through loadItems(), which first sees to the folder's and file's modes and moves a
 * damaged file aside. Changes are made on the loaded copy, which saveItems() then writes back
 * whole. The private load and save helpers take no lock, so their callers must hold it throughout.
 */
#include "platform/file_keychain.h"

#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace qox::platform {
namespace {

using json = nlohmann::json;

// Read-modify-write of one file must not interleave between keychain objects over it.
std::mutex& lockFor(const std::string& path) {
    // Entries are never removed and each mutex sits behind its own pointer, so the returned
    // reference stays valid after registryMutex is released. Paths are compared as text, so
    // objects sharing a file must spell its path the same way.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registryMutex);
    auto& entry = locks[path];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

// Far above any real store (a handful of short items): a larger file counts as damaged.
constexpr std::size_t kLargestFile = 1024 * 1024;

std::string octal(unsigned mode) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer with the terminator; mode
    // 0755 gives "0755".
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Accepts a document such as {"items":{"app":{"token":"aGk="}}}. One value that is not a base64
// string fails the whole document, which lets readItem() decode without checking again. The
// version is not looked at.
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

Result<std::string> FileKeychain::ensurePrivateFolder() {
    // Without a file there is nothing to read yet; the first write creates both private.
    struct stat file {};
    // lstat() does not follow links, so a dangling link counts as present and is left for
    // loadItems() to deal with. Errors other than ENOENT also go on to the folder check.
    if (::lstat(filePath_.c_str(), &file) != 0 && errno == ENOENT) {
        return std::string();
    }
    const std::string folder = parentDirectory(filePath_);
    auto changed = makePrivate(folder, 0700);
    if (!changed) {
        return keychainError(
            KeychainError::storeUnusable,
            "Keychain folder " + folder + " is open to other users and cannot be made private (" +
                changed.error().localizedDescription + "); no secrets are read from it");
    }
    // The result has two layers: an error means the folder could not be made private, an empty
    // optional that nothing had to change, and a value is the mode it had before.
    if (!changed.value()) return std::string();
    return "folder " + folder + " from " + octal(*changed.value()) + " to 0700";
}

Result<nlohmann::json> FileKeychain::loadItems() {
    auto folder = ensurePrivateFolder();
    if (!folder) {
        return folder.error();
    }
    std::string tightened = folder.value();
    // The store's own file only, read as the settings files are; its mode is changed on the
    // opened file, never through a link.
    const ReadRule rule{kLargestFile, /*followLink=*/false, /*ownSingleName=*/false, 0600};
    auto content = readRegularFile(filePath_, rule);
    if (!content) {
        return keychainError(KeychainError::storeUnusable, content.error().localizedDescription);
    }
    using Kind = RegularFileContent::Kind;
    // No file is a valid empty store, so the first writeItem() starts from here.
    if (content.value().kind == Kind::missing) {
        return json::object();
    }
    if (auto from = content.value().madePrivateFrom) {
        tightened += (tightened.empty() ? "file " : ", file ") + filePath_ + " from " +
                     octal(*from) + " to 0600";
    }
    if (!tightened.empty()) {
        log("Keychain was open to other users, made private: " + tightened);
    }
    std::string problem = content.value().reason;
    if (content.value().kind == Kind::text) {
        // With exceptions turned off, bad JSON comes back as a discarded value and takes the
        // damaged path below.
        json document = json::parse(content.value().text, nullptr, false);
        if (!document.is_discarded() && wellFormed(document)) {
            return document["items"];
        }
        problem = "not a keychain document";
    }
    // Only the path goes to the log, never the content.
    auto moved = moveAside(filePath_);
    // Returning an empty store here would let the next save overwrite the damaged file, so the
    // call fails instead.
    if (!moved) {
        return keychainError(KeychainError::storeUnusable,
                             "Damaged keychain file " + filePath_ + " (" + problem +
                                 ") cannot be moved aside: " + moved.error().localizedDescription);
    }
    log("Damaged keychain file " + filePath_ + " (" + problem + ") moved to " + moved.value() +
        "; starting empty");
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
    // Reading needs the lock too, because loadItems() may change modes or move the file.
    std::lock_guard lock(lockFor(filePath_));
    auto items = loadItems();
    if (!items) {
        return items.error();
    }
    const json& all = items.value();
    auto group = all.find(prefix());
    // A missing prefix or key is a success with no value, distinct from a store that cannot be
    // read.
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
    // Indexing creates the prefix group and the key when they are absent, and replaces an existing
    // value.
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
    // Removing something that is not there succeeds without rewriting the file.
    if (group == items.value().end() || group->erase(key) == 0) {
        return success();
    }
    // Drops a group that has lost its last key, so no empty prefix stays in the file.
    if (group->empty()) {
        items.value().erase(prefix());
    }
    return saveItems(items.value());
}

}  // namespace qox::platform
