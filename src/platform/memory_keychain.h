#pragma once

#include "platform/keychain.h"

#include <map>
#include <mutex>
#include <utility>

namespace qox::platform {

// An in-memory keychain for tests. Keychains built over the same storage share their items,
// as two keychains of one prefix share the real store.
class MemoryKeychain : public Keychain {
  public:
    struct Storage {
        std::mutex mutex;
        std::map<std::pair<std::string, std::string>, Bytes> items;  // (prefix, key) → value
    };

    explicit MemoryKeychain(std::string prefix,
                            std::shared_ptr<Storage> storage = std::make_shared<Storage>());

    const std::shared_ptr<Storage>& storage() const { return storage_; }

  protected:
    Result<std::optional<Bytes>> readItem(const std::string& key) override;
    Status writeItem(const std::string& key, const Bytes& value) override;
    Status removeItem(const std::string& key) override;

  private:
    std::shared_ptr<Storage> storage_;
};

}  // namespace qox::platform
