#include "account/vpn_credential_store.h"

#include "sdk/connection_manager.h"

namespace qox::account {

SdkCredentialStore::SdkCredentialStore(std::shared_ptr<sdk::ConnectionManager> manager)
    : manager_(std::move(manager)) {}

void SdkCredentialStore::setCredential(const std::string& username, const std::string& password) {
    if (manager_) {
        manager_->setCredential(sdk::Credential{username, password});
    }
}

void SdkCredentialStore::clearCredential() {
    if (manager_) {
        manager_->clearCredential();
    }
}

}  // namespace qox::account
