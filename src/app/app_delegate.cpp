/*
 * Runs the application's start-up steps, decides whether and when it may quit, and re-dials the
 * VPN after a wake. A quit with a tunnel up or the kill switch on is answered later: the reply is
 * parked in pendingReply_, and three flags track the tunnel, the firewall and the minimum wait
 * until the last of them, or the limit timer, leads to answerQuit(). The callbacks that need this
 * object hold weak pointers to it, so a shared_ptr must own it before launch begins.
 */
#include "app/app_delegate.h"

#include "catalogue/engine_data_fetcher.h"
#include "core/user_defaults_records.h"
#include "platform/log.h"
#include "ui/kit/relauncher.h"

#include <algorithm>
#include <atomic>

namespace qox::app {

namespace {

// The quit question's sheet: a signal ends that one, never another sheet in front of it.
constexpr const char* kQuitQuestion = "app.quit";

}  // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

AppDelegate::~AppDelegate() {
    // The watcher is shared and may outlive this object, so its handlers are taken out here.
    if (services_.sleepWatcher) services_.sleepWatcher->setHandlers({}, {});
}

platform::NotificationCenter& AppDelegate::center() const {
    return services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
}

std::shared_ptr<core::User> AppDelegate::user() const {
    return services_.makeUser ? services_.makeUser() : nullptr;
}

void AppDelegate::applicationDidFinishLaunching() {
    platform::Log::line("AppDelegate",
                        "applicationDidFinishLaunching - Initializing LanguageManager...");
    if (services_.startLanguage) services_.startLanguage();
    platform::Log::line("AppDelegate",
                        "LanguageManager initialized and initial bundle language set.");
    if (services_.forceDarkAppearance) services_.forceDarkAppearance();
    if (services_.engine) services_.engine->initializeSDK();
    // Measured at this point, so the language, appearance and SDK set-up count towards the launch
    // time and the steps below do not.
    recordLaunchTime();
    recordVersionChange();
    if (services_.sleepWatcher) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        services_.sleepWatcher->setHandlers({}, [weak] {
            if (auto self = weak.lock()) self->macDidWake();
        });
    }
    terminateLauncherIfRunning();
    // Desktop notifications need no permission here.
    registerLoginItem();
    restorePreventSleep();
    if (services_.timers) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        countryTimer_ = services_.timers->scheduleOnce(kCountryCheckDelay, [weak] {
            if (auto self = weak.lock()) self->fetchCountriesIfEmpty();
        });
    }
}

void AppDelegate::recordLaunchTime() {
    if (!services_.makeEventTracker || !services_.referenceDateNow) return;
    // The clock counts in seconds and the event wants milliseconds: a start 2.5 seconds ago is
    // sent as 2500.
    const double milliseconds = (services_.referenceDateNow() - launchStartTime()) * 1000.0;
    services_.makeEventTracker()->track(core::EventTracker::Event::appLaunched,
                                        nlohmann::json{{"launch_time", milliseconds}});
}

// The first run only stores the version, and an unchanged version does nothing. On a change the
// new version is written last, so a run that ends before that line sees the same change again at
// the next launch.
void AppDelegate::recordVersionChange() {
    auto& defaults = *services_.defaults;
    const std::string running = services_.versionWithBuild;
    const auto stored = defaults.stringForKey(kVersionKey);
    if (!stored) {
        defaults.set(kVersionKey, running);
        return;
    }
    if (*stored == running) return;
    defaults.set(kReadNotificationsKey, true);
    if (services_.makeEventTracker) {
        services_.makeEventTracker()->track(core::EventTracker::Event::appUpdated,
                                            nlohmann::json{{"from", *stored}, {"to", running}});
    }
    defaults.set(kVersionKey, running);
}

// The launcher is asked to end by a message on the bus, and only when it is running; without a
// workspace or a bus the step is skipped.
void AppDelegate::terminateLauncherIfRunning() {
    if (!services_.workspace || !services_.distributed) return;
    if (services_.workspace->isApplicationRunning(services_.launcherBundleIdentifier)) {
        services_.distributed->post(kKillLauncher, services_.applicationBundleIdentifier);
    }
}

void AppDelegate::registerLoginItem() {
    if (!services_.loginItem || !services_.makePreferences) return;
    const auto& identifier = services_.launcherBundleIdentifier;
    // The user's launch-at-login choice decides, not the mere fact of a launch.
    const bool wanted = services_.makePreferences()->launchOnStartUp();
    // Disabling is done at each launch too, not just skipped, so an entry left from an earlier
    // choice goes away. A failure is logged and the launch carries on.
    const Status done =
        wanted ? services_.loginItem->enable(identifier) : services_.loginItem->disable(identifier);
    if (!done) {
        platform::Log::line("AppDelegate",
                            "Login item not updated: " + done.error().localizedDescription);
    }
}

void AppDelegate::restorePreventSleep() {
    if (!services_.makePreferences) return;
    // Comes before the early returns below, so a later reset is noticed even when the choice is
    // off now or the lock cannot be taken.
    releaseSleepWhenCleared();
    if (!services_.holdSleepAssertion) return;
    // The switch shows the stored choice; without the lock it would say on while the computer
    // still sleeps.
    if (!services_.makePreferences()->preventSleep()) return;
    if (const Status held = services_.holdSleepAssertion(); !held) {
        platform::Log::warning("AppDelegate",
                               "Sleep not prevented: " + held.error().localizedDescription);
    }
}

void AppDelegate::releaseSleepWhenCleared() {
    if (!services_.releaseSleepAssertion) return;
    // A reset (sign-out) clears the stored choice: the lock goes with it.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    preferencesObserver_ = center().addScopedObserver(
        core::PreservedPreferences::kPreferencesRefreshed, nullptr,
        platform::NotificationCenter::Delivery::MainQueue, [weak](const platform::Notification&) {
            auto self = weak.lock();
            // The choice is read afresh, since a refresh can also leave it on, and then the lock
            // stays. makePreferences needs no check here: restorePreventSleep() returns before
            // installing this observer when it is missing.
            if (!self || self->services_.makePreferences()->preventSleep()) return;
            self->services_.releaseSleepAssertion();
        });
}

// Runs one second after launch and, when the cache is missing or empty, schedules the fetch two
// seconds later, so it starts about three seconds in. services_.timers is used unchecked because
// only a callback it scheduled leads here.
void AppDelegate::fetchCountriesIfEmpty() {
    const auto cached =
        core::decodedArray<catalogue::CachedCountry>(*services_.defaults, kCountriesKey);
    if (cached && !cached->empty()) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    countryTimer_ = services_.timers->scheduleOnce(kCountryFetchDelay, [weak] {
        if (auto self = weak.lock()) self->fillCountryCache();
    });
}

void AppDelegate::fillCountryCache() {
    if (!services_.fetchCountries) return;
    // The callback holds the defaults and not this object, so a reply that comes late can still be
    // stored. An empty reply is stored as an empty list, which fetchCountriesIfEmpty() treats like
    // no cache at the next launch.
    auto defaults = services_.defaults;
    services_.fetchCountries([defaults](std::vector<sdk::Country> countries) {
        std::vector<catalogue::CachedCountry> records;
        records.reserve(countries.size());
        for (auto& country : countries) records.push_back({std::move(country)});
        core::setEncodedArray(*defaults, std::optional(std::move(records)), kCountriesKey);
    });
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(
    bool ask, std::function<void(bool)> reply) {
    // `reply` is kept only for the request that opens a pending quit. It is dropped uncalled when
    // the answer is `now`, and also when the request joins a quit already pending.
    if (kit::isRelaunching() || !services_.engine) return TerminateReply::now;
    if (!launch::LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        // No tunnel, but a kill switch that blocks after a drop stays loaded when the app goes,
        // with nothing left to lift it.
        if (!killSwitchOn()) return TerminateReply::now;
        // A repeated request must not start a second lift; it only hears `later` again.
        if (!pendingReply_) {
            pendingReply_ = std::move(reply);
            liftFirewallAndQuit();
        }
        return TerminateReply::later;
    }
    if (pendingReply_) {
        // Already asking or waiting: the second request joins the first. A signal does not wait
        // for an answer nobody may see (the question can sit behind another sheet, or on a
        // window the user closed): it closes the question and disconnects at once.
        if (!ask && asking_) {
            // Cleared before the sheet is dismissed: should the dismissal deliver a response,
            // handleQuitAlertResponse() ignores it instead of taking it as a "no" and calling the
            // quit off.
            asking_ = false;
            if (services_.presenter) services_.presenter->dismissSheet(kQuitQuestion);
            disconnectAndWait();
        }
        return TerminateReply::later;
    }
    // Parked before either path starts, because the callbacks of the wait do nothing while
    // pendingReply_ is empty.
    pendingReply_ = std::move(reply);
    if (!ask || !services_.presenter) {
        disconnectAndWait();
        return TerminateReply::later;
    }
    auto spec = kit::AlertSpec::make("app.quit", kit::AlertText::key("vpn.disconnect.on.quit"),
                                     {"yes", "no"}, kit::AlertStyle::Warning);
    spec.sheetId = kQuitQuestion;
    if (!services_.presenter->canPresent(spec)) {
        // No window to carry a sheet: the question stands on its own.
        spec.target = kit::AlertTarget::ApplicationModal;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Set before the question is shown, as an answer that arrived while it was still false would
    // be ignored.
    asking_ = true;
    services_.presenter->present(std::move(spec), [weak](int response) {
        if (auto self = weak.lock()) self->handleQuitAlertResponse(response);
    });
    return TerminateReply::later;
}

void AppDelegate::handleQuitAlertResponse(int response) {
    // Answered late, after a signal already took the quit over: nothing more to do.
    if (!pendingReply_ || !asking_) return;
    asking_ = false;
    if (response == kit::AlertSpec::kFirstButton) {
        disconnectAndWait();
        return;
    }
    // Any response other than the first button calls the quit off: the application stays and the
    // tunnel is left alone.
    answerQuit(false);
}

// Starts the three-part wait of a quit with a tunnel up: the tunnel's end, the firewall's answer
// and the minimum time. The flags are reset first, since an earlier quit may have left them set.
void AppDelegate::disconnectAndWait() {
    disconnected_ = false;
    minimumWaitOver_ = false;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Observed before disconnect() is called, so a report that follows at once is not missed.
    // Reports of other states, or ones the engine cannot read, leave the wait running.
    stateObserver_ = center().addScopedObserver(
        "VPNStateNotification", nullptr, platform::NotificationCenter::Delivery::MainQueue,
        [weak](const platform::Notification& note) {
            auto self = weak.lock();
            if (!self || !self->pendingReply_) return;
            const auto report = self->services_.engine->stateReport(note.object);
            if (report && report->state == launch::LaunchEngine::kStateDisconnected) {
                self->disconnected_ = true;
                self->quitWaitProgressed();
            }
        });
    // With the kill switch on the firewall must be lifted before the app goes, or it would
    // block the network with nothing left to lift it.
    const bool killSwitch = killSwitchOn();
    // With the kill switch off there is no answer to wait for, so this part counts as met from the
    // start.
    firewallAnswered_ = !killSwitch;
    services_.engine->disconnect();
    if (services_.appManager) services_.appManager->lastVPNStateConnected = false;
    // Even an immediate answer cannot finish the quit here, as minimumWaitOver_ is still false.
    // Both timers below are therefore armed before answerQuit() has to cancel them.
    if (killSwitch) liftFirewall();
    quitMinimumTimer_ = services_.timers->scheduleOnce(kQuitMinimumWait, [weak] {
        if (auto self = weak.lock()) {
            self->minimumWaitOver_ = true;
            self->quitWaitProgressed();
        }
    });
    const std::chrono::milliseconds limit =
        killSwitch ? firewallWaitLimit() : std::chrono::milliseconds(kQuitWaitLimit);
    // Ends the wait whatever is still open, so a tunnel or helper that stays silent cannot keep
    // the application from quitting.
    quitLimitTimer_ = services_.timers->scheduleOnce(limit, [weak] {
        if (auto self = weak.lock()) self->quitWaitExpired();
    });
}

std::chrono::milliseconds AppDelegate::firewallWaitLimit() const {
    // With a helper wait of 4 seconds twice that is 8, so the 10-second tunnel limit applies; with
    // 15 seconds the result is 30.
    return std::max<std::chrono::milliseconds>(kQuitWaitLimit, 2 * services_.helperReplyWait);
}

// The two parts are checked separately, so the log can name the tunnel, the helper or both. The
// quit then goes ahead in each case.
void AppDelegate::quitWaitExpired() {
    if (!disconnected_) {
        platform::Log::line("AppDelegate", "The tunnel did not report its end in time; quitting.");
    }
    if (!firewallAnswered_) {
        platform::Log::warning("AppDelegate",
                               "The helper did not answer the kill switch's release in time; "
                               "quitting with its firewall rules possibly still loaded.");
    }
    answerQuit(true);
}

bool AppDelegate::killSwitchOn() const {
    return services_.makePreferences && services_.makePreferences()->enableIKS();
}

void AppDelegate::liftFirewall() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    services_.engine->disableFirewall([weak](bool lifted) {
        if (!lifted) {
            platform::Log::warning("AppDelegate",
                                   "The kill switch's firewall rules could not be lifted; the "
                                   "internet may stay blocked after quitting.");
        }
        // A failed lift counts as answered too: it has been logged, and waiting longer would not
        // change the result.
        if (auto self = weak.lock()) {
            self->firewallAnswered_ = true;
            self->quitWaitProgressed();
        }
    });
}

void AppDelegate::liftFirewallAndQuit() {
    // With no tunnel there is nothing to disconnect and no minimum wait, so these two parts are
    // met in advance and only the helper's answer is left.
    disconnected_ = true;
    minimumWaitOver_ = true;
    firewallAnswered_ = false;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Armed before the lift starts, so that an answer arriving at once finds a timer that
    // answerQuit() can cancel.
    quitLimitTimer_ = services_.timers->scheduleOnce(firewallWaitLimit(), [weak] {
        if (auto self = weak.lock()) self->quitWaitExpired();
    });
    liftFirewall();
}

void AppDelegate::quitWaitProgressed() {
    // Each part calls this when it completes, in whatever order, and the last one finishes the
    // quit. The pendingReply_ test makes calls that come after the answer harmless.
    if (pendingReply_ && disconnected_ && firewallAnswered_ && minimumWaitOver_) answerQuit(true);
}

void AppDelegate::answerQuit(bool terminate) {
    // The reply is moved out and the state cleared before it is called, so a new quit request made
    // from inside it starts afresh. The explicit nullptr is needed because a moved-from
    // std::function is left in an unspecified state.
    auto reply = std::move(pendingReply_);
    pendingReply_ = nullptr;
    asking_ = false;
    stateObserver_.reset();
    quitMinimumTimer_.cancel();
    quitLimitTimer_.cancel();
    if (reply) reply(terminate);
}

void AppDelegate::applicationWillTerminate() {
    if (services_.saveContext) services_.saveContext();
    // Without its handler the watcher can no longer start a re-dial while the application is going
    // down.
    if (services_.sleepWatcher) services_.sleepWatcher->setHandlers({}, {});
    stateObserver_.reset();
    if (services_.releaseSleepAssertion) services_.releaseSleepAssertion();
}

// Re-dials only when the user chose it and the engine is idle; a connection that is up or under
// way is left alone.
void AppDelegate::macDidWake() {
    if (!services_.makePreferences || !services_.makePreferences()->autoConnectFromSleep()) return;
    if (!services_.engine || launch::LaunchEngine::isBusy(services_.engine->vpnStatus())) return;
    reconnectAfterWake();
}

// Needs a signed-in user and a new identifier for the attempt. The engine is used unchecked
// because macDidWake() has tested it.
void AppDelegate::reconnectAfterWake() {
    auto current = user();
    if (!current || !current->loggedIn()) return;
    if (!services_.newConnectionIdentifier) {
        platform::Log::line("AppDelegate", "no clock for a new attempt; the wake does not re-dial");
        return;
    }
    services_.engine->reconnect(services_.newConnectionIdentifier());
}

}  // namespace qox::app
