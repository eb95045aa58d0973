/*
 * Passes credentials on to the SDK's connection manager, which it looks up afresh for each call.
 */
#include "account/vpn_credential_store.h"

#include "sdk/connection_manager.h"

namespace qox::account {

// A fixed manager becomes a lookup that shares its ownership.
SdkCredentialStore::SdkCredentialStore(std::shared_ptr<sdk::ConnectionManager> manager)
    : manager_([manager = std::move(manager)] { return manager; }) {}

SdkCredentialStore::SdkCredentialStore(ManagerLookup manager) : manager_(std::move(manager)) {}

void SdkCredentialStore::setCredential(const std::string& username, const std::string& password) {
    // With no lookup or no manager yet, the call does nothing.
    if (auto manager = manager_ ? manager_() : nullptr) {
        manager->setCredential(sdk::Credential{username, password});
    }
}

void SdkCredentialStore::clearCredential() {
    if (auto manager = manager_ ? manager_() : nullptr) {
        manager->clearCredential();
    }
}

}  // namespace qox::account
