#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qox::sdk {
class ConnectionManager;
}

namespace qox::account {

// Where the current VPN account's credential goes: the VPN SDK's connection manager.
class VpnCredentialStore {
  public:
    virtual ~VpnCredentialStore() = default;
    virtual void setCredential(const std::string& username, const std::string& password) = 0;
    // No credential at all, so no dial can pair one account's name with another's password.
    virtual void clearCredential() = 0;
};

class SdkCredentialStore : public VpnCredentialStore {
  public:
    using ManagerLookup = std::function<std::shared_ptr<sdk::ConnectionManager>()>;

    explicit SdkCredentialStore(std::shared_ptr<sdk::ConnectionManager> manager);
    // The manager is looked up at each call: the sign-in screen may be made before the SDK's
    // first set-up, and a credential given then must still reach the manager made later.
    explicit SdkCredentialStore(ManagerLookup manager);
    void setCredential(const std::string& username, const std::string& password) override;
    void clearCredential() override;

  private:
    ManagerLookup manager_;
};

}  // namespace qox::account
