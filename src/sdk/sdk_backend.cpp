/*
 * Supplies the inventory and the outcome of opening a session, either from a local file or from a
 * provider over HTTP. The file backend answers within the call, while the provider backend answers
 * from the transport's callback once a request has gone out. Both send credentials through the
 * same authenticate step, whose success value is the fault plan for the session. For the provider,
 * that plan combines the faults in the server's answer with the locally configured ones.
 */
#include "sdk/sdk_backend.h"

#include "sdk/sdk_errors.h"

#include <fstream>
#include <sstream>

namespace qox::sdk {

namespace {

// Refuses on a missing user name or password or when the plan says so, and otherwise hands the
// plan back unchanged.
Result<FaultPlan> authenticate(const SdkBackend::SessionRequest& request, const FaultPlan& plan) {
    if (request.username.empty() || request.password.empty() || plan.rejectCredentials) {
        return makeSdkError(sdk_error::kAuthenticationFailed, "Authentication failed",
                            "The VPN user name or password was not accepted");
    }
    return plan;
}

}  // namespace

// Lays the configured plan over the provider's. A configured value wins where it is set, while the
// two yes-or-no faults apply if either side asks for them.
FaultPlan mergePlans(FaultPlan provider, const FaultPlan& configured) {
    if (configured.connectError) {
        provider.connectError = configured.connectError;
    }
    if (configured.dialError) {
        // The message travels with its error, so a provider's text never ends up beside a
        // configured error.
        provider.dialError = configured.dialError;
        provider.dialErrorMessage = configured.dialErrorMessage;
    }
    // Zero means not configured: a provider's 2 redials stay with 0 here and become 3 with 3, then
    // along with the configured redialError.
    if (configured.redials > 0) {
        provider.redials = configured.redials;
        provider.redialError = configured.redialError;
    }
    provider.noInternet = provider.noInternet || configured.noInternet;
    if (configured.dropAfter) {
        provider.dropAfter = configured.dropAfter;
        provider.disconnectionType = configured.disconnectionType;
    }
    provider.rejectCredentials = provider.rejectCredentials || configured.rejectCredentials;
    return provider;
}

FileSdkBackend::FileSdkBackend(std::string inventoryPath, FaultPlan plan)
    : inventoryPath_(std::move(inventoryPath)), plan_(std::move(plan)) {}

void FileSdkBackend::loadInventory(InventoryCompletion completion) {
    std::ifstream file(inventoryPath_, std::ios::binary);
    if (!file) {
        completion(makeSdkError(sdk_error::kInventoryUnavailable,
                                "The server inventory cannot be read: " + inventoryPath_));
        return;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser then reports as invalid JSON.
    text << file.rdbuf();
    completion(Inventory::fromJsonText(text.str()));
}

void FileSdkBackend::openSession(const SessionRequest& request, SessionCompletion completion) {
    completion(authenticate(request, plan_));
}

ProviderSdkBackend::ProviderSdkBackend(std::shared_ptr<SdkTransport> transport,
                                       std::string inventoryUrl, FaultPlan configuredPlan)
    : transport_(std::move(transport)),
      inventoryUrl_(std::move(inventoryUrl)),
      configuredPlan_(std::move(configuredPlan)) {}

// Replaces the last path segment: /v1/inventory.json becomes /v1/session. Without any slash the
// segment is appended instead.
std::string ProviderSdkBackend::sessionUrl(const std::string& inventoryUrl) {
    auto slash = inventoryUrl.rfind('/');
    if (slash == std::string::npos) {
        return inventoryUrl + "/session";
    }
    return inventoryUrl.substr(0, slash) + "/session";
}

void ProviderSdkBackend::loadInventory(InventoryCompletion completion) {
    transport_->send(
        {"GET", inventoryUrl_, {}, std::chrono::milliseconds(30000)},
        [completion = std::move(completion)](Result<SdkTransport::Reply> reply) {
            if (!reply) {
                completion(makeSdkError(sdk_error::kInventoryUnavailable,
                                        "The server inventory cannot be fetched",
                                        reply.error().localizedDescription));
                return;
            }
            // Only 200 is accepted. The transport reports other statuses as ordinary replies, so
            // they have to be sorted out here.
            if (reply.value().status != 200) {
                completion(makeSdkError(sdk_error::kInventoryUnavailable,
                                        "The server inventory cannot be fetched",
                                        "HTTP status " + std::to_string(reply.value().status)));
                return;
            }
            completion(Inventory::fromJsonText(reply.value().body));
        });
}

void ProviderSdkBackend::openSession(const SessionRequest& request, SessionCompletion completion) {
    // Settled without a request, as authenticate is bound to refuse empty credentials whatever
    // plan it gets.
    if (request.username.empty() || request.password.empty()) {
        completion(authenticate(request, configuredPlan_));
        return;
    }
    nlohmann::json body = {{"username", request.username},
                           {"password", request.password},
                           {"server", request.serverAddress},
                           {"protocol", request.protocol}};
    // The callback owns copies of the request and the configured plan, because the caller's
    // reference may be gone when the reply arrives and the backend itself is not captured.
    transport_->send(
        {"POST", sessionUrl(inventoryUrl_), body.dump(), std::chrono::milliseconds(15000)},
        [request, configured = configuredPlan_,
         completion = std::move(completion)](Result<SdkTransport::Reply> reply) {
            if (!reply) {
                completion(makeSdkError(sdk_error::kTunnelFailed,
                                        "The VPN server cannot be reached",
                                        reply.error().localizedDescription));
                return;
            }
            const auto status = reply.value().status;
            if (status == 401 || status == 403) {
                // Goes through authenticate with a rejecting plan so that a server refusal gives
                // the same error as a local one.
                FaultPlan rejected;
                rejected.rejectCredentials = true;
                completion(authenticate(request, rejected));
                return;
            }
            // Parsed without exceptions. A broken body gives a discarded value, which is not an
            // object and so fails the next check even with status 200.
            auto document = nlohmann::json::parse(reply.value().body, nullptr, false);
            if (status != 200 || !document.is_object()) {
                completion(makeSdkError(sdk_error::kTunnelFailed,
                                        "The VPN server answered unexpectedly",
                                        "HTTP status " + std::to_string(status)));
                return;
            }
            // An answer without faults passes a null document on to the plan decoder.
            auto plan = FaultPlan::fromJson(document.value("faults", nlohmann::json()));
            if (!plan) {
                completion(plan.error());
                return;
            }
            // Checked after merging, so a configured rejectCredentials still refuses a session
            // that the server accepted.
            completion(authenticate(request, mergePlans(std::move(plan).value(), configured)));
        });
}

}  // namespace qox::sdk
