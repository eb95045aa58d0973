/*
 * Adapts the VPN SDK to the start-up's engine interface. initializeSDK() configures the SDK's
 * manager and attaches a listener, which turns its callbacks into posts on the notification
 * centre; stateReport() unpacks the state from such a post. The status, disconnect and reconnect
 * calls go to the SDK's shared manager and tolerate its absence, while the connect calls answer
 * with one fixed error.
 */
#include "app/sdk_launch_engine.h"

#include "platform/log.h"
#include "platform/main_queue.h"

namespace qox::app {

// Turns the SDK's callbacks into the two announcements the start-up listens to.
class SdkLaunchEngine::Listener : public sdk::ConnectionManagerDelegate {
  public:
    explicit Listener(platform::NotificationCenter& center) : center_(center) {}

    void didInitialize(sdk::ConnectionManager&) override { center_.post("VPNSDKInitialized"); }
    void didConnect(const std::optional<sdk::ConnectionDetails>&) override {
        post({kStateConnected, false});
    }
    void didDisconnect(const std::optional<sdk::ConnectionDetails>&) override {
        post({kStateDisconnected, false});
    }

  private:
    // The report travels as a StateReport, the exact type stateReport() casts back to; with
    // another payload type that method would return nullopt.
    void post(StateReport report) { center_.post("VPNStateNotification", report); }
    platform::NotificationCenter& center_;
};

SdkLaunchEngine::SdkLaunchEngine(std::shared_ptr<sdk::VpnSdk> sdk, sdk::Configuration configuration,
                                 std::shared_ptr<api::AppManager> appManager,
                                 std::shared_ptr<catalogue::EngineDataFetcher> catalogue,
                                 platform::NotificationCenter& center)
    : sdk_(std::move(sdk)),
      configuration_(std::move(configuration)),
      appManager_(std::move(appManager)),
      catalogue_(std::move(catalogue)),
      center_(center) {}

int SdkLaunchEngine::vpnStatus() const {
    auto manager = sdk_ ? sdk_->sharedManager() : nullptr;
    // 0 also stands for a missing SDK or manager, so a caller cannot tell these from a manager
    // that reports 0.
    return manager ? manager->status() : 0;
}

void SdkLaunchEngine::disconnect() {
    if (auto manager = sdk_ ? sdk_->sharedManager() : nullptr) manager->disconnect();
    // Cleared even when there was no manager to disconnect.
    if (appManager_) appManager_->lastVPNStateConnected = false;
}

void SdkLaunchEngine::refreshRecommendedLocation() {
    platform::Log::line("LaunchEngine", "The recommended location is refreshed by the engine.");
}

void SdkLaunchEngine::initializeSDK() {
    if (!sdk_) return;
    // A new listener at every set-up replaces the previous one.
    listener_ = std::make_shared<Listener>(center_);
    auto manager = sdk_->manager(configuration_);
    manager->setDelegate(listener_);
}

void SdkLaunchEngine::reconnect() {
    auto manager = sdk_ ? sdk_->sharedManager() : nullptr;
    if (!manager) return;
    // Turned off before the reconnect request; nothing in this class turns it on again.
    manager->setInternetConnectivityCheck(false);
    manager->reconnect();
}

void SdkLaunchEngine::disableFirewall(std::function<void()> answered) {
    if (!sdk_) {
        // With no SDK the callback runs at once on the caller's thread; otherwise it goes through
        // the main queue, whatever thread the SDK answers on. It runs after a failure too, so it
        // means the attempt is over, not that the firewall is down.
        if (answered) answered();
        return;
    }
    sdk_->firewallManager().disableFirewall([answered](bool disabled) {
        if (!disabled) platform::Log::line("LaunchEngine", "The firewall could not be lifted.");
        if (answered) platform::MainQueue::async(answered);
    });
}

namespace {

Error unavailable() {
    return Error{SdkLaunchEngine::kErrorDomain, 1, "The connection engine is not available."};
}

}  // namespace

void SdkLaunchEngine::connectCountry(const catalogue::Server&, const catalogue::LastConnection&,
                                     Completion completion) {
    if (completion) completion(unavailable());
}

void SdkLaunchEngine::connectCity(const catalogue::Server&, const catalogue::LastConnection&,
                                  Completion completion) {
    if (completion) completion(unavailable());
}

void SdkLaunchEngine::connectDedicatedIP(std::vector<catalogue::DedicatedIPHost>,
                                         const catalogue::LastConnection&, Completion completion) {
    if (completion) completion(unavailable());
}

void SdkLaunchEngine::saveDedicatedServer(const catalogue::Server& server,
                                          std::function<void(Result<std::string>)> completion) {
    if (!catalogue_) {
        // Unlike the connect calls, this method calls completion unchecked, so it must not be
        // empty.
        completion(unavailable());
        return;
    }
    catalogue_->saveDedicatedServer(server, [completion](Result<sdk::Country> country) {
        if (!country) {
            completion(country.error());
            return;
        }
        // A country without a name still counts as success, with an empty string.
        completion(country.value().name.value_or(""));
    });
}

std::optional<launch::LaunchEngine::StateReport> SdkLaunchEngine::stateReport(
    const std::any& object) const {
    // The pointer form of any_cast yields null on a type mismatch instead of throwing, so an empty
    // or foreign object gives nullopt.
    if (const auto* report = std::any_cast<StateReport>(&object)) return *report;
    return std::nullopt;
}

}  // namespace qox::app
