#pragma once

#include "platform/keychain.h"

#include <string>

namespace qox::platform {

// True when the session bus has (or can start) org.freedesktop.secrets.
bool sessionHasSecretService();

// Chooses the keychain backend once: the Secret Service when the session bus has one and a
// probe item can be written, read back and removed; otherwise the 0600 file store at
// `fileStorePath`. Items are not migrated between the two, so the choice should stay stable for
// a user (it does while the desktop keeps its keyring). Needs a QCoreApplication.
KeychainFactory makeSystemKeychainFactory(const std::string& fileStorePath);

}  // namespace qox::platform
