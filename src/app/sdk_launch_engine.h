/*
 * Declares an engine whose calls go to the SDK's managers or the catalogue, with connection news
 * coming back through the notification centre. The listener behind that news is made by
 * initializeSDK(), so this class posts no states before that call. The SDK, the app manager and
 * the catalogue may each be null, and the methods check for that before use.
 */
#pragma once

#include "api/app_manager.h"
#include "catalogue/engine_data_fetcher.h"
#include "platform/notification_center.h"
#include "sdk/vpn_sdk.h"
#include "ui/launch/launch_engine.h"

#include <memory>

namespace qox::app {

// The start-up's engine over the SDK directly, standing in while the connection engine is not
// part of this build: it configures the SDK, announces readiness and the plain connection
// states, and reports the connect entries as unavailable.
class SdkLaunchEngine : public launch::LaunchEngine {
  public:
    // Domain of the code 1 error given by the connect calls, and by saveDedicatedServer() when
    // there is no catalogue.
    static constexpr const char* kErrorDomain = "LaunchEngine";

    SdkLaunchEngine(std::shared_ptr<sdk::VpnSdk> sdk, sdk::Configuration configuration,
                    std::shared_ptr<api::AppManager> appManager,
                    std::shared_ptr<catalogue::EngineDataFetcher> catalogue,
                    platform::NotificationCenter& center);

    int vpnStatus() const override;
    void disconnect() override;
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
    class Listener;

    std::shared_ptr<sdk::VpnSdk> sdk_;
    sdk::Configuration configuration_;
    std::shared_ptr<api::AppManager> appManager_;
    std::shared_ptr<catalogue::EngineDataFetcher> catalogue_;
    // Held by reference here and in each listener, so the centre must outlive both.
    platform::NotificationCenter& center_;
    // Null until initializeSDK() runs with an SDK; each further run replaces it, and this pointer
    // keeps the current listener alive.
    std::shared_ptr<Listener> listener_;
};

}  // namespace qox::app
