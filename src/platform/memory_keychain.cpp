/*
 * Implements the keychain's item operations on a map whose mutex lives in the same shared storage,
 * so keychains on several threads can share it. The storage pointer must not be null.
 */
#include "platform/memory_keychain.h"

namespace qox::platform {

MemoryKeychain::MemoryKeychain(std::string prefix, std::shared_ptr<Storage> storage)
    : Keychain(std::move(prefix)), storage_(std::move(storage)) {}

Result<std::optional<Keychain::Bytes>> MemoryKeychain::readItem(const std::string& key) {
    std::lock_guard lock(storage_->mutex);
    auto found = storage_->items.find({prefix(), key});
    if (found == storage_->items.end()) {
        // A missing key is a successful read of an empty optional, not an error.
        return std::optional<Bytes>{};
    }
    return std::optional<Bytes>{found->second};
}

Status MemoryKeychain::writeItem(const std::string& key, const Bytes& value) {
    std::lock_guard lock(storage_->mutex);
    storage_->items[{prefix(), key}] = value;
    return success();
}

Status MemoryKeychain::removeItem(const std::string& key) {
    std::lock_guard lock(storage_->mutex);
    // Erasing an absent key changes nothing and still succeeds.
    storage_->items.erase({prefix(), key});
    return success();
}

}  // namespace qox::platform
