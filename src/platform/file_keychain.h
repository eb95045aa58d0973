#pragma once

#include "platform/keychain.h"

#include <functional>

namespace qox::platform {

// Keychain for sessions without a Secret Service: one JSON file for all prefixes, mode 0600 in a
// 0700 folder, replaced atomically on every change and read afresh on every access, so any
// number of FileKeychain objects over one file stay consistent within the process. It is read
// by the rule of every file the app keeps (readRegularFile): a file or folder found open to
// other users is made private before it is read, or not read at all.
// Values are base64 in the file: this protects against other users, not against the user's own
// processes — the Secret Service is preferred whenever the session has one.
class FileKeychain : public Keychain {
  public:
    using Logger = std::function<void(const std::string& line)>;

    FileKeychain(std::string prefix, std::string filePath, Logger logger = {});

    // $XDG_DATA_HOME/QoxVPN/keychain.json
    static std::string defaultFilePath();

  protected:
    Result<std::optional<Bytes>> readItem(const std::string& key) override;
    Status writeItem(const std::string& key, const Bytes& value) override;
    Status removeItem(const std::string& key) override;

  private:
    // Takes away the access that group and other users have to the folder; says what changed
    // (empty when nothing did). A folder that cannot be made private is an error, and nothing
    // is read.
    Result<std::string> ensurePrivateFolder();
    // The whole file's items. Only a regular file of this store is read, made private on the
    // opened file first (logged with the folder's change in one line); anything else there (a link,
    // a fifo, a device, a file too large, corrupt or whose mode cannot change) is moved aside
    // (logged) and reads as empty.
    Result<nlohmann::json> loadItems();
    Status saveItems(const nlohmann::json& items);
    void log(const std::string& line) const;

    const std::string filePath_;
    const Logger logger_;
};

}  // namespace qox::platform
