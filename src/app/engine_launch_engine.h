#pragma once

#include "engine/engine.h"
#include "ui/launch/launch_engine.h"

#include <memory>

namespace qox::app {

// The start-up's view of the connection engine facade.
class EngineLaunchEngine : public launch::LaunchEngine {
  public:
    explicit EngineLaunchEngine(engine::Engine::Services services);

    int vpnStatus() const override;
    void disconnect() override;
    bool connectionRequested() const override;
    void refreshRecommendedLocation() override;
    void initializeSDK() override;
    void reconnect() override;
    void disableFirewall(std::function<void()> answered) override;
    void connectCountry(const catalogue::Server& server, const catalogue::LastConnection& record,
                        Completion completion) override;
    void connectCity(const catalogue::Server& server, const catalogue::LastConnection& record,
                     Completion completion) override;
    void connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                            const catalogue::LastConnection& record,
                            Completion completion) override;
    void saveDedicatedServer(const catalogue::Server& server,
                             std::function<void(Result<std::string>)> completion) override;
    std::optional<StateReport> stateReport(const std::any& object) const override;

  private:
    std::shared_ptr<engine::Engine> engine_;
};

}  // namespace qox::app
