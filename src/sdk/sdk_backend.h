#pragma once

#include "platform/error.h"
#include "sdk/fault_plan.h"
#include "sdk/inventory.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qox::sdk {

// Where the SDK gets its server inventory and opens a session for a dial. Completions may run
// on any thread; callers move to their own queue.
class SdkBackend {
  public:
    struct SessionRequest {
        std::string username;
        std::string password;
        std::string serverAddress;
        std::string protocol;
    };
    // The plan to apply to this dial; an error with kAuthenticationFailed for a wrong
    // credential.
    using SessionCompletion = std::function<void(Result<FaultPlan>)>;
    using InventoryCompletion = std::function<void(Result<Inventory>)>;

    virtual ~SdkBackend() = default;
    virtual void loadInventory(InventoryCompletion completion) = 0;
    virtual void openSession(const SessionRequest& request, SessionCompletion completion) = 0;
};

// A plain HTTP exchange, so the provider backend does not depend on one client library.
class SdkTransport {
  public:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::string body;  // JSON when not empty
        std::chrono::milliseconds timeout{15000};
    };
    struct Reply {
        int status = 0;
        std::string body;
    };
    using Completion = std::function<void(Result<Reply>)>;

    virtual ~SdkTransport() = default;
    // Completes exactly once, on any thread.
    virtual void send(Request request, Completion completion) = 0;
};

// Reads the inventory from a JSON file; every credential with a user name and a password is
// accepted, and every dial gets the same configured plan.
class FileSdkBackend : public SdkBackend {
  public:
    FileSdkBackend(std::string inventoryPath, FaultPlan plan);
    void loadInventory(InventoryCompletion completion) override;
    void openSession(const SessionRequest& request, SessionCompletion completion) override;

  private:
    std::string inventoryPath_;
    FaultPlan plan_;
};

// The stand-in provider: GET <inventory_url> for the inventory, POST <base>/sdk/session for
// each dial (credential check and the fault plan of that dial). A plan from the deployment
// configuration is applied on top of the provider's.
class ProviderSdkBackend : public SdkBackend {
  public:
    ProviderSdkBackend(std::shared_ptr<SdkTransport> transport, std::string inventoryUrl,
                       FaultPlan configuredPlan = {});
    void loadInventory(InventoryCompletion completion) override;
    void openSession(const SessionRequest& request, SessionCompletion completion) override;

    // ".../sdk/inventory" -> ".../sdk/session".
    static std::string sessionUrl(const std::string& inventoryUrl);

  private:
    std::shared_ptr<SdkTransport> transport_;
    std::string inventoryUrl_;
    FaultPlan configuredPlan_;
};

// The configured plan wins field by field where it sets something.
FaultPlan mergePlans(FaultPlan provider, const FaultPlan& configured);

}  // namespace qox::sdk
