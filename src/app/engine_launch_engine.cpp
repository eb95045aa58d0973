/*
 * Adapts the connection engine to the interface the start-up works with. Most calls go straight to
 * the engine or to the services it was built with, while reconnects and the firewall go through
 * the shared VPN controls. Country and city connects take a longer path: the data fetcher gets the
 * server together with the engine. Results come back through the caller's completion, except for
 * the status queries, which answer at once.
 */
#include "app/engine_launch_engine.h"

#include "catalogue/connection_request.h"
#include "sdk/connection_records.h"

namespace qox::app {

// The services are moved into the engine, so later methods read them back through
// engine_->services() instead of keeping a second copy here.
EngineLaunchEngine::EngineLaunchEngine(engine::Engine::Services services,
                                       std::shared_ptr<kit::VpnControls> vpn)
    : engine_(std::make_shared<engine::Engine>(std::move(services))), vpn_(std::move(vpn)) {}

// Reads 0 while the engine has no VPN manager, so a caller can't tell that case from a manager
// whose own status is 0.
int EngineLaunchEngine::vpnStatus() const {
    auto manager = engine_->vpnManager();
    return manager ? manager->status() : 0;
}

void EngineLaunchEngine::disconnect() {
    engine_->disconnect();
}

bool EngineLaunchEngine::connectionRequested() const {
    return engine_->connectionRequested();
}

void EngineLaunchEngine::refreshRecommendedLocation() {
    engine_->refreshRecommendedLocation();
}

void EngineLaunchEngine::initializeSDK() {
    engine::Engine::initializeSDK(engine_->services());
}

// The preferences are lent as a raw pointer; the engine's services keep the ownership.
void EngineLaunchEngine::reconnect(const std::string& attemptId) {
    vpn_->reconnectAsNewAttempt(engine_->services().appPreference.get(), attemptId);
}

void EngineLaunchEngine::disableFirewall(std::function<void(bool lifted)> answered) {
    // The controls answer whether the firewall is still on, the caller wants to know whether it
    // was lifted, so the flag is inverted: stillOn false becomes lifted true. An empty callback is
    // allowed.
    vpn_->disableFirewall([answered = std::move(answered)](bool stillOn) {
        if (answered) answered(!stillOn);
    });
}

void EngineLaunchEngine::connectCountry(const catalogue::Server& server,
                                        const catalogue::LastConnection& record,
                                        Completion completion) {
    // As an ordinary connect from a location list: refused while another connection exists.
    engine_->services().engineDataFetcher->connectCountry(server, engine_, record, true,
                                                          std::move(completion));
}

void EngineLaunchEngine::connectCity(const catalogue::Server& server,
                                     const catalogue::LastConnection& record,
                                     Completion completion) {
    engine_->services().engineDataFetcher->connectCity(server, engine_, record, true,
                                                       std::move(completion));
}

void EngineLaunchEngine::connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                                            const catalogue::LastConnection& record,
                                            Completion completion) {
    engine_->connectDedicatedIP(std::move(hosts), record, false, true, std::move(completion));
}

void EngineLaunchEngine::connectFastest(const catalogue::LastConnection& record,
                                        Completion completion) {
    // No server is passed in: the smart-connect properties stand in for one, and the request is
    // tagged SmartConnect.
    auto properties = catalogue::ConnectionRequest::smartConnectProperties();
    engine_->connect(std::move(properties), core::ConnectVia::SmartConnect, record, true,
                     std::move(completion));
}

void EngineLaunchEngine::saveDedicatedServer(const catalogue::Server& server,
                                             std::function<void(Result<std::string>)> completion) {
    engine_->services().engineDataFetcher->saveDedicatedServer(
        server, [completion](Result<sdk::Country> country) {
            if (!country) {
                completion(country.error());
                return;
            }
            // Only the country's name is passed on. A country without a name still counts as
            // success and gives an empty string, so an empty result is not an error.
            completion(country.value().name.value_or(""));
        });
}

std::optional<launch::LaunchEngine::StateReport> EngineLaunchEngine::stateReport(
    const std::any& object) const {
    // The pointer form of any_cast gives null instead of throwing when the object is empty or
    // holds another type. The match is exact: a pointer to a ConnectionInfo would not be
    // recognised.
    const auto* info = std::any_cast<engine::ConnectionInfo>(&object);
    if (info == nullptr) return std::nullopt;
    return StateReport{static_cast<int>(info->state), info->manualDisconnection};
}

}  // namespace qox::app
