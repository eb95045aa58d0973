#pragma once

#include "platform/keychain.h"

namespace qox::platform {

// Items in the session's Secret Service (GNOME Keyring, KWallet's bridge, KeePassXC) through
// QtKeychain: service "QoxVPN.<prefix>", account = key.
//
// QtKeychain is asynchronous; each call here runs its job in a local QEventLoop so callers get a
// plain synchronous answer. That loop dispatches other events of the calling thread, so call it
// from code that tolerates re-entrancy (it works on the main thread; a QCoreApplication must
// exist). A backend that does not answer within `timeoutMs` (an unlock prompt left open) yields
// an error rather than a hang.
class SecretServiceKeychain : public Keychain {
  public:
    explicit SecretServiceKeychain(std::string prefix, int timeoutMs = 30000);

    std::string serviceName() const;

  protected:
    Result<std::optional<Bytes>> readItem(const std::string& key) override;
    Status writeItem(const std::string& key, const Bytes& value) override;
    Status removeItem(const std::string& key) override;

  private:
    const int timeoutMs_;
};

}  // namespace qox::platform
