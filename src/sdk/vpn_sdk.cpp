/*
 * Turns a deployment's settings into an SDK environment and owns the managers built from it.
 * Settings are checked one after another, and the first bad one ends the reading with an error
 * that names its key. The constructor then makes the extension and firewall managers at once,
 * while the connection manager waits for the first configuration. That configuration also supplies
 * the extension ids which activating all extensions relies on.
 */
#include "sdk/vpn_sdk.h"

#include "sdk/sdk_errors.h"
#include "sdk/xpc_helper_connection.h"

#include <utility>

namespace qox::sdk {

namespace {

Error configError(std::string_view key, const std::string& what) {
    return makeSdkError(sdk_error::kInvalidArgument,
                        "Invalid deployment setting " + std::string(key) + ": " + what);
}

}  // namespace

Result<SdkTimings> timingsFromJson(const nlohmann::json& value, SdkTimings defaults) {
    if (!value.is_object()) {
        return configError(VpnSdk::kTimingsKey, "not a JSON object");
    }
    // The table points into this local copy, so a value is stored as soon as its key matches, and
    // an error part-way discards the whole copy. {"connect_ms": 50} changes the connect time
    // alone.
    SdkTimings timings = defaults;
    const std::pair<const char*, std::chrono::milliseconds*> fields[] = {
        {"initialise_ms", &timings.initialise},
        {"find_server_ms", &timings.findServer},
        {"connect_ms", &timings.connect},
        {"redial_ms", &timings.redial},
        {"disconnect_ms", &timings.disconnect},
        {"connected_location_ms", &timings.connectedLocation},
        {"traffic_interval_ms", &timings.trafficInterval},
        {"extension_activation_ms", &timings.extensionActivation},
        {"latency_timeout_ms", &timings.latencyTimeout},
        {"helper_timeout_ms", &timings.helperTimeout},
    };
    for (const auto& [key, item] : value.items()) {
        bool known = false;
        for (const auto& [name, target] : fields) {
            if (key == name) {
                // The type is tested first because get<long> throws on a text. 600000 ms is
                // accepted; 600001, -1 and 1.5 are not.
                if (!item.is_number_integer() || item.get<long>() < 0 ||
                    item.get<long>() > 600000) {
                    return configError(VpnSdk::kTimingsKey, key + " is not 0 to 600000 ms");
                }
                *target = std::chrono::milliseconds(item.get<long>());
                known = true;
            }
        }
        // Unknown keys are errors, so a misspelt name cannot silently leave a default in force.
        if (!known) {
            return configError(VpnSdk::kTimingsKey, "unknown key " + key);
        }
    }
    return timings;
}

// The argument is moved from first, so the managers are built from environment_, which must stay
// declared ahead of them in the class.
VpnSdk::VpnSdk(SdkEnvironment environment)
    : environment_(std::move(environment)),
      extensions_(std::make_unique<SystemExtensionManager>(
          environment_.extensionStateFile, environment_.approval, std::vector<std::string>{},
          environment_.timings)),
      firewall_(std::make_unique<FirewallManager>(
          environment_.helper, environment_.installerCommand, environment_.timings)) {}

Result<SdkEnvironment> VpnSdk::environmentFrom(const platform::DeploymentConfig& config,
                                               std::shared_ptr<SdkTransport> transport,
                                               std::shared_ptr<HelperConnection> helper,
                                               std::string stateDirectory) {
    SdkEnvironment environment;
    // A helper passed in wins, and the socket setting is then not read.
    environment.helper = helper ? std::move(helper)
                                : std::make_shared<XpcHelperConnection>(config.value(
                                      kHelperSocketKey, XpcHelperConnection::kDefaultSocketPath));

    FaultPlan plan;
    if (config.has(kFaultsKey)) {
        auto document = nlohmann::json::parse(config.value(kFaultsKey), nullptr, false);
        auto parsed = FaultPlan::fromJson(document);
        // The discarded case is told apart in the message, so text that is not JSON is not
        // reported as a bad plan.
        if (document.is_discarded() || !parsed) {
            return configError(kFaultsKey, document.is_discarded()
                                               ? "not JSON"
                                               : parsed.error().localizedDescription);
        }
        plan = parsed.value();
    }
    // With an inventory file set, neither the inventory URL nor a transport is needed. The fault
    // plan goes to whichever backend is made.
    if (config.has(kInventoryFileKey)) {
        environment.backend =
            std::make_shared<FileSdkBackend>(config.value(kInventoryFileKey), plan);
    } else {
        auto url = config.require(platform::DeploymentConfig::kInventoryUrl);
        if (!url) {
            return url.error();
        }
        if (!transport) {
            return configError(platform::DeploymentConfig::kInventoryUrl,
                               "no HTTP transport to fetch it with");
        }
        environment.backend =
            std::make_shared<ProviderSdkBackend>(std::move(transport), url.value(), plan);
    }
    if (config.has(kExtensionApprovalKey)) {
        auto approval = ExtensionApproval::parse(config.value(kExtensionApprovalKey));
        if (!approval) {
            return configError(kExtensionApprovalKey, approval.error().localizedDescription);
        }
        environment.approval = approval.value();
    }
    if (config.has(kHelperInstallerKey)) {
        auto document = nlohmann::json::parse(config.value(kHelperInstallerKey), nullptr, false);
        // Malformed JSON is not an array either, so it gets the same message. Without the setting
        // the installer command stays empty.
        if (!document.is_array() || document.empty()) {
            return configError(kHelperInstallerKey, "not a non-empty JSON list of texts");
        }
        for (const auto& item : document) {
            if (!item.is_string()) {
                return configError(kHelperInstallerKey, "not a non-empty JSON list of texts");
            }
            environment.installerCommand.push_back(item.get<std::string>());
        }
    }
    if (config.has(kTimingsKey)) {
        auto document = nlohmann::json::parse(config.value(kTimingsKey), nullptr, false);
        // No check for malformed JSON is needed before this call: a discarded document is not an
        // object, which timingsFromJson() reports itself.
        auto timings = timingsFromJson(document);
        if (!timings) {
            return timings.error();
        }
        environment.timings = timings.value();
    }
    // Without a state directory the file name stays empty, and approvals last only as long as the
    // process.
    if (!stateDirectory.empty()) {
        environment.extensionStateFile = stateDirectory + "/system-extensions.json";
    }
    return environment;
}

// The lock covers only making and copying the shared pointer. Configuring runs outside it, so
// sharedManager() does not wait for that work.
std::shared_ptr<ConnectionManager> VpnSdk::manager(const Configuration& configuration) {
    std::shared_ptr<ConnectionManager> manager;
    {
        std::lock_guard lock(mutex_);
        if (!manager_) {
            manager_ = ConnectionManager::create(environment_.backend, environment_.timings);
        }
        manager = manager_;
    }
    // Replaces the earlier list on each call, so activating all extensions follows the latest
    // configuration.
    extensions_->setKnownExtensions(
        {configuration.tunnelProviderBundleId, configuration.wireGuardProviderBundleId});
    manager->configure(configuration);
    return manager;
}

std::shared_ptr<ConnectionManager> VpnSdk::sharedManager() const {
    std::lock_guard lock(mutex_);
    return manager_;
}

}  // namespace qox::sdk
