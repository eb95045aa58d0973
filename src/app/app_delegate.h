#pragma once

#include "api/app_manager.h"
#include "app/launch_time.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/distributed_notification_center.h"
#include "platform/login_item.h"
#include "platform/notification_center.h"
#include "platform/sleep_watcher.h"
#include "platform/timer_scheduler.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "platform/xpc/xpc_protocol.h"
#include "sdk/inventory_records.h"
#include "ui/kit/alert_spec.h"
#include "ui/launch/launch_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::app {

// The application's launch sequence, its quit decision and its wake rule.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
  public:
    static constexpr const char* kKillLauncher = "killQoxVPNLauncher";
    static constexpr const char* kVersionKey = "AppPreference.version";
    static constexpr const char* kCountriesKey = "AppPreference.countries";
    static constexpr const char* kReadNotificationsKey =
        "UserPreferences.readNotificationsFromFirestoreCache";
    static constexpr std::chrono::seconds kCountryCheckDelay{1};
    static constexpr std::chrono::seconds kCountryFetchDelay{2};
    // A confirmed quit waits for the tunnel, at least this long and at most the limit; with the
    // kill switch on, also for the helper's answer to the firewall lift (firewallWaitLimit()).
    static constexpr std::chrono::seconds kQuitMinimumWait{1};
    static constexpr std::chrono::seconds kQuitWaitLimit{10};

    using CountriesFetch =
        std::function<void(std::function<void(std::vector<sdk::Country>)> delivered)>;

    struct Services {
        std::shared_ptr<launch::LaunchEngine> engine;
        std::function<std::shared_ptr<core::EventTracker>()> makeEventTracker;
        std::shared_ptr<platform::UserDefaults> defaults;
        std::function<std::shared_ptr<core::User>()> makeUser;
        std::function<std::shared_ptr<core::PreservedPreferences>()> makePreferences;
        std::shared_ptr<api::AppManager> appManager;
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::DistributedNotificationCenter> distributed;  // none: no bus
        std::shared_ptr<platform::LoginItem> loginItem;
        std::shared_ptr<platform::SleepWatcher> sleepWatcher;
        std::shared_ptr<platform::TimerScheduler> timers;
        std::shared_ptr<kit::AlertPresenter> presenter;  // the quit question
        std::function<double()> referenceDateNow;        // seconds since 2001
        std::function<std::string()> newConnectionIdentifier;
        std::function<void()> startLanguage;  // the language manager, installing the language
        std::function<void()> forceDarkAppearance;
        CountriesFetch fetchCountries;  // none: the cache is never filled here
        std::function<void()> saveContext;
        std::function<void()> releaseSleepAssertion;
        std::function<Status()> holdSleepAssertion;  // the prevent-sleep lock, taken
        std::string versionWithBuild;
        std::string applicationBundleIdentifier;
        std::string launcherBundleIdentifier;
        platform::NotificationCenter* center = nullptr;  // none: the default one
        // The app's wait for one helper reply (the SDK's helper time-out).
        std::chrono::milliseconds helperReplyWait{platform::xpc::kHelperReplyTimeout};
    };

    explicit AppDelegate(Services services);
    ~AppDelegate();

    void applicationDidFinishLaunching();

    // The quit decision. `ask` is false for termination signals and the session ending: they
    // never ask, they disconnect and wait. `reply(true)` ends the application.
    enum class TerminateReply { now, later };
    TerminateReply applicationShouldTerminate(bool ask, std::function<void(bool)> reply);
    void applicationWillTerminate();
    void macDidWake();

    // The quit question's answer: 1000 "yes", anything else "no".
    void handleQuitAlertResponse(int response);

  private:
    void recordLaunchTime();
    void recordVersionChange();
    void terminateLauncherIfRunning();
    void registerLoginItem();
    // Holds the sleep lock when the stored choice is on, and lets it go when a reset clears it.
    void restorePreventSleep();
    void releaseSleepWhenCleared();
    void fetchCountriesIfEmpty();
    void fillCountryCache();
    void reconnectAfterWake();
    void disconnectAndWait();
    bool killSwitchOn() const;
    // Has the helper lift the kill switch's rules; the answer lets a waiting quit go on.
    void liftFirewall();
    // Quits once the rules are lifted (or the wait limit passes); no tunnel to wait for.
    void liftFirewallAndQuit();
    void quitWaitProgressed();
    // How long a quit waits for the firewall lift's answer: the lift's own reply and one
    // command of the firewall's queue ahead of it (an enable under way), and never less than
    // the tunnel's limit.
    std::chrono::milliseconds firewallWaitLimit() const;
    // The quit's wait ran out: says in the log what did not answer, then quits.
    void quitWaitExpired();
    void answerQuit(bool terminate);
    platform::NotificationCenter& center() const;

    Services services_;
    std::shared_ptr<core::User> user() const;
    platform::TimerHandle countryTimer_;

    // The pending quit.
    std::function<void(bool)> pendingReply_;
    // The quit question is open (not yet answered).
    bool asking_ = false;
    bool disconnected_ = false;
    bool firewallAnswered_ = true;
    bool minimumWaitOver_ = false;
    platform::TimerHandle quitMinimumTimer_;
    platform::TimerHandle quitLimitTimer_;
    platform::NotificationCenter::ScopedObserver stateObserver_;
    platform::NotificationCenter::ScopedObserver preferencesObserver_;
};

}  // namespace qox::app
