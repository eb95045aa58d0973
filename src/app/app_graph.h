#pragma once

#include "account/account_alerts.h"
#include "account/user_authentication.h"
#include "api/app_manager.h"
#include "api/networking.h"
#include "catalogue/engine_data_fetcher.h"
#include "core/app_preferences.h"
#include "core/app_query_items.h"
#include "core/bundle_configuration.h"
#include "core/core_data_service.h"
#include "core/event_tracker.h"
#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "core/qox_vpn_secrets.h"
#include "core/user.h"
#include "core/web_link.h"
#include "engine/engine.h"
#include "engine/engine_runtime.h"
#include "platform/analytics_client.h"
#include "platform/clock.h"
#include "platform/deployment_config.h"
#include "platform/distributed_notification_center.h"
#include "platform/keychain.h"
#include "platform/local_notifier.h"
#include "platform/login_item.h"
#include "platform/reachability.h"
#include "platform/serial_queue.h"
#include "platform/sleep_watcher.h"
#include "platform/timer_scheduler.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "sdk/vpn_sdk.h"
#include "ui/account/extra_ca_trust.h"
#include "ui/account/sign_in_redirects.h"
#include "ui/kit/alert.h"
#include "ui/kit/app_screen.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/vpn_controls.h"
#include "ui/launch/launch_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QObject;

namespace qox::app {

// The application's default object graph: the few shared instances, and the factories that
// build a fresh graph over the shared stores at each use.
class AppGraph {
  public:
    // The timers the screens and services schedule on: `pacing` those of the start's pacing
    // delays (the splash's hand-over, the sign-in screen's reveal), `others` every other one.
    // Either one left out is Qt's timers on the graph's context.
    struct Timers {
        std::shared_ptr<platform::TimerScheduler> others;
        std::shared_ptr<platform::TimerScheduler> pacing;
    };

    // Everything the deployment and the Info.plist must supply; the error names what is wrong.
    // `orderlyQuit` ends the application the way a quit without a question does (a relaunch
    // uses it). `analytics` replaces the queued client (tests record what reaches it), `timers`
    // the Qt timers on `context` (tests hurry the pacing), `desktop` the desktop's opener and
    // program starter (tests record the relaunch, which would start the test program itself).
    static Result<std::shared_ptr<AppGraph>> build(
        std::shared_ptr<const platform::DeploymentConfig> config,
        core::BundleConfiguration bundleConfiguration, QObject* context,
        std::function<void()> orderlyQuit,
        std::shared_ptr<platform::AnalyticsClient> analytics = nullptr, Timers timers = {},
        std::shared_ptr<platform::Workspace> desktop = nullptr);

    // Fresh building blocks.
    std::shared_ptr<core::User> makeUser() const;
    std::shared_ptr<core::AppPreferences> makeAppPreferences() const;
    std::shared_ptr<core::PreservedPreferences> makePreferences() const;

    // The default graphs.
    std::shared_ptr<core::EventTracker> makeDefaultEventTracker() const;
    std::shared_ptr<catalogue::EngineDataFetcher> makeDefaultEngineDataFetcher() const;
    engine::Engine::Services makeEngineServices() const;
    std::shared_ptr<launch::LaunchEngine> makeDefaultEngine() const;
    // The account flow over the shared stores and the SDK's manager; its alerts are reported
    // for `from`.
    std::shared_ptr<account::UserAuthentication> makeDefaultUserAuthentication(
        kit::AppScreen from = kit::AppScreen::Login) const;
    std::shared_ptr<account::AccountAlerts> makeAccountAlerts(kit::AppScreen from) const;

    // Every alert's context, with the sign-out and the relauncher below.
    kit::AlertContext alertContext() const;
    // The sign-out of every entry: while connected it asks first; `done` learns whether the
    // user was signed out. It forgets the tokens and the OAuth grant's, clears the user and
    // analytics, and takes the delivered desktop notification away.
    void signOut(std::function<void(bool signedOut)> done = {}) const;
    // Finishes a sign-out an earlier run left unfinished (QoxVPNService); the start runs it
    // before anything reads the account.
    void finishInterruptedSignOut() const;
    // "<web link>" decorated with the application's query items; the bare link on failure.
    std::string decoratedLink(core::WebLink link) const;
    // Seconds since 1 January 2001 UTC.
    double referenceDateNow() const;

    // Waits for the catalogue's queued writes (a ping pass's latencies, the time of the pass)
    // to reach the disk, kCatalogueDrainBound at most, then logs and goes on: the process ends
    // without running destructors, so nothing else would write them.
    static constexpr std::chrono::seconds kCatalogueDrainBound{3};
    void finishCatalogueWrites() const;

    const platform::DeploymentConfig& config() const { return *config_; }
    const core::BundleConfiguration& bundleConfiguration() const { return *bundleConfiguration_; }
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    const std::shared_ptr<const platform::Bundle>& bundle() const { return bundle_; }
    const std::shared_ptr<api::Networking>& networking() const { return networking_; }
    const std::shared_ptr<platform::AnalyticsClient>& analytics() const { return analytics_; }
    const std::shared_ptr<platform::Reachability>& reachability() const { return reachability_; }
    const std::shared_ptr<sdk::VpnSdk>& sdk() const { return sdk_; }
    // The one set of SDK controls: every reconnect and firewall lift of the app goes here.
    const std::shared_ptr<kit::VpnControls>& vpnControls() const { return vpnControls_; }
    const std::shared_ptr<api::AppManager>& tokens() const { return tokens_; }
    const std::shared_ptr<core::Localizer>& localizer() const { return localizer_; }
    const std::shared_ptr<core::CoreDataService>& coreData() const { return coreData_; }
    const std::shared_ptr<platform::Workspace>& workspace() const { return workspace_; }
    // The desktop's opener without the handler check in front of it, for a caller that has
    // asked the desktop itself (the sign-in, which must not wait for a second answer).
    const std::shared_ptr<platform::Workspace>& desktop() const { return desktop_; }
    // Made at its first use, the launch sequence's, on the main thread: subscribing waits for
    // a round trip to the session bus, which the first frame need not. Null without the bus.
    std::shared_ptr<platform::DistributedNotificationCenter> distributed() const;
    const std::shared_ptr<platform::LoginItem>& loginItem() const { return loginItem_; }
    const std::shared_ptr<platform::SleepWatcher>& sleepWatcher() const { return sleepWatcher_; }
    const std::shared_ptr<platform::TimerScheduler>& timers() const { return timers_; }
    // The start's pacing delays only: the splash's hand-over and the sign-in screen's reveal.
    const std::shared_ptr<platform::TimerScheduler>& pacingTimers() const { return pacing_; }
    const std::shared_ptr<kit::AlertPresenter>& presenter() const { return presenter_; }
    const std::shared_ptr<platform::LocalNotifier>& notifier() const { return notifier_; }
    const std::shared_ptr<kit::Relauncher>& relauncher() const { return relauncher_; }
    const std::shared_ptr<const platform::Clock>& clock() const { return clock_; }
    const std::shared_ptr<core::WebLinks>& webLinks() const { return webLinks_; }
    // The deployment's extra certificate authorities, for every embedded web page: one set,
    // read at the first page that asks.
    const ui::account::ExtraCaTrust& webTrust() const { return webTrust_; }
    const std::shared_ptr<core::AppQueryItems>& queryItems() const { return queryItems_; }
    // "b2bqoxvpn://<apps host>/callback".
    const std::string& signInRedirectUri() const { return signInRedirectUri_; }
    // Where the browser's redirects go, from this start's argument or a second start.
    const std::shared_ptr<ui::account::SignInRedirects>& signInRedirects() const {
        return signInRedirects_;
    }

  private:
    AppGraph() = default;

    std::shared_ptr<const platform::DeploymentConfig> config_;
    std::optional<core::BundleConfiguration> bundleConfiguration_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::KeychainFactory keychains_;
    std::shared_ptr<platform::Keychain> userKeychain_;
    std::shared_ptr<platform::Keychain> appKeychain_;
    std::shared_ptr<api::AppManager> tokens_;
    std::shared_ptr<api::Networking> networking_;
    std::shared_ptr<platform::AnalyticsClient> analytics_;
    std::shared_ptr<platform::Reachability> reachability_;
    std::shared_ptr<sdk::VpnSdk> sdk_;
    std::shared_ptr<kit::VpnControls> vpnControls_;
    std::shared_ptr<engine::EngineRuntime> runtime_ = std::make_shared<engine::EngineRuntime>();
    std::shared_ptr<core::Localizer> localizer_;
    std::shared_ptr<core::CoreDataService> coreData_;
    std::shared_ptr<core::WebLinks> webLinks_;
    ui::account::ExtraCaTrust webTrust_;
    std::shared_ptr<core::AppQueryItems> queryItems_;
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::Workspace> desktop_;
    mutable std::once_flag distributedMade_;
    mutable std::shared_ptr<platform::DistributedNotificationCenter> distributed_;
    std::shared_ptr<platform::LoginItem> loginItem_;
    std::shared_ptr<platform::SleepWatcher> sleepWatcher_;
    std::shared_ptr<platform::TimerScheduler> timers_;
    std::shared_ptr<platform::TimerScheduler> pacing_;
    std::shared_ptr<kit::AlertPresenter> presenter_;
    std::shared_ptr<platform::LocalNotifier> notifier_;
    std::shared_ptr<kit::Relauncher> relauncher_;
    std::weak_ptr<const AppGraph> self_;
    std::shared_ptr<const platform::Clock> clock_;
    // One worker for every catalogue the graph makes: their builds and writes run in order, on
    // one thread, which gives way to the window's: on two busy cores the window waited for it.
    std::shared_ptr<platform::SerialQueue> catalogueWorker_ =
        std::make_shared<platform::SerialQueue>("com.qox.vpn.catalogue.build",
                                                platform::SerialQueue::Priority::Background);
    // One list lock too: a build or a pass on one thread and a favourite marked on another
    // change the same stored lists, whichever catalogue they go through.
    std::shared_ptr<std::recursive_mutex> catalogueListLock_ =
        std::make_shared<std::recursive_mutex>();
    core::QoxVPNSecrets secrets_;
    std::shared_ptr<const api::TokenDecryptor> decryptor_;
    std::shared_ptr<account::OAuthService> oauth_;
    std::string signInRedirectUri_;
    std::shared_ptr<ui::account::SignInRedirects> signInRedirects_ =
        std::make_shared<ui::account::SignInRedirects>();
};

}  // namespace qox::app
