/*
 * Declares the adapter that lets the start-up drive the connection engine without depending on its
 * types. It owns a share of the engine it builds from the given services, and a share of VPN
 * controls made elsewhere.
 */
#pragma once

#include "engine/engine.h"
#include "ui/kit/vpn_controls.h"
#include "ui/launch/launch_engine.h"

#include <memory>

namespace qox::app {

// The start-up's view of the connection engine facade. Reconnects and the firewall go through
// the app's one set of SDK controls.
class EngineLaunchEngine : public launch::LaunchEngine {
  public:
    // `vpn` must not be null: reconnect and disableFirewall call through it unchecked.
    EngineLaunchEngine(engine::Engine::Services services, std::shared_ptr<kit::VpnControls> vpn);

    int vpnStatus() const override;
    void disconnect() override;
    bool connectionRequested() const override;
    void refreshRecommendedLocation() override;
    void initializeSDK() override;
    void reconnect(const std::string& attemptId) override;
    void disableFirewall(std::function<void(bool lifted)> answered) override;
    void connectCountry(const catalogue::Server& server, const catalogue::LastConnection& record,
                        Completion completion) override;
    void connectCity(const catalogue::Server& server, const catalogue::LastConnection& record,
                     Completion completion) override;
    void connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                            const catalogue::LastConnection& record,
                            Completion completion) override;
    void connectFastest(const catalogue::LastConnection& record, Completion completion) override;
    void saveDedicatedServer(const catalogue::Server& server,
                             std::function<void(Result<std::string>)> completion) override;
    // Empty when `object` does not hold a ConnectionInfo by value; otherwise its state as an int
    // and whether the disconnection was manual.
    std::optional<StateReport> stateReport(const std::any& object) const override;

  private:
    // Shared, because country and city connects hand the engine itself to the data fetcher.
    std::shared_ptr<engine::Engine> engine_;
    std::shared_ptr<kit::VpnControls> vpn_;
};

}  // namespace qox::app
