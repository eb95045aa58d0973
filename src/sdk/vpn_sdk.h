#pragma once

#include "platform/deployment_config.h"
#include "platform/error.h"
#include "sdk/connection_manager.h"
#include "sdk/firewall_manager.h"
#include "sdk/helper_connection.h"
#include "sdk/sdk_backend.h"
#include "sdk/system_extension_manager.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qox::sdk {

struct SdkEnvironment {
    std::shared_ptr<SdkBackend> backend;
    SdkTimings timings;
    std::string extensionStateFile;  // empty: approvals are not kept
    ExtensionApproval approval;
    std::shared_ptr<HelperConnection> helper;  // none: every firewall request answers false
    std::vector<std::string> installerCommand;
};

// The SDK as the application holds it: one connection manager (absent until the first
// configuration), one system-extension manager and one firewall manager. The application
// makes one and passes it to whoever needs it.
class VpnSdk {
  public:
    // Deployment-configuration keys of the stand-in (all optional, all texts).
    static constexpr std::string_view kInventoryFileKey = "sdk_inventory_file";  // wins over URL
    static constexpr std::string_view kFaultsKey = "sdk_faults";                 // JSON object
    static constexpr std::string_view kExtensionApprovalKey = "sdk_extension_approval";
    static constexpr std::string_view kHelperInstallerKey = "sdk_helper_installer";  // JSON list
    static constexpr std::string_view kTimingsKey = "sdk_timings";  // {"connect_ms": 900, ...}
    static constexpr std::string_view kHelperSocketKey = "sdk_helper_socket";  // a path

    explicit VpnSdk(SdkEnvironment environment);

    // The environment a deployment describes: the inventory file or the provider's inventory
    // URL (fetched through `transport`), the fault plan, the approval, the installer, the
    // timings and the helper's socket (when no `helper` is given). Any malformed value is an
    // error naming its key.
    static Result<SdkEnvironment> environmentFrom(const platform::DeploymentConfig& config,
                                                  std::shared_ptr<SdkTransport> transport,
                                                  std::shared_ptr<HelperConnection> helper,
                                                  std::string stateDirectory);

    // The connection manager for this configuration: made at the first call, reconfigured at
    // later ones (the same object comes back).
    std::shared_ptr<ConnectionManager> manager(const Configuration& configuration);
    // The shared manager, or none before the first manager() call.
    std::shared_ptr<ConnectionManager> sharedManager() const;
    SystemExtensionManager& systemExtensionManager() { return *extensions_; }
    FirewallManager& firewallManager() { return *firewall_; }

  private:
    SdkEnvironment environment_;
    mutable std::mutex mutex_;
    std::shared_ptr<ConnectionManager> manager_;
    std::unique_ptr<SystemExtensionManager> extensions_;
    std::unique_ptr<FirewallManager> firewall_;
};

// Reads SdkTimings from {"initialise_ms", "find_server_ms", "connect_ms", "redial_ms",
// "disconnect_ms", "connected_location_ms", "traffic_interval_ms", "extension_activation_ms",
// "latency_timeout_ms", "helper_timeout_ms"}; absent keys keep the defaults.
Result<SdkTimings> timingsFromJson(const nlohmann::json& value, SdkTimings defaults = {});

}  // namespace qox::sdk
