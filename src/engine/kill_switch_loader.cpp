/*
 * Loads the firewall rules and decides from each result whether to settle the hold, retry or stop.
 * A load's callback runs through `loaded`, which settles the hold under the attempt's ticket,
 * counts the failure, arms the ticket again and schedules the next load on the main queue. The
 * attempt travels by value through these callbacks, carrying its failure count and the original
 * disable mark.
 */
#include "engine/kill_switch_loader.h"

#include "platform/log.h"
#include "platform/main_queue.h"

#include <array>
#include <string>

namespace qox::engine {

namespace {

constexpr const char* kLoaderLog = "KillSwitch";

// About two minutes of tries: long enough for other users' loads that hang to be ended by the
// helper's bound on them.
constexpr std::array<std::chrono::milliseconds, 8> kRetryDelays = {
    std::chrono::seconds(1),  std::chrono::seconds(2),  std::chrono::seconds(4),
    std::chrono::seconds(8),  std::chrono::seconds(16), std::chrono::seconds(30),
    std::chrono::seconds(30), std::chrono::seconds(30)};

}  // namespace

// One failure gives 1 s, six give 30 s, nine give none: at most nine loads, with 121 s of pauses
// between them.
std::optional<std::chrono::milliseconds> KillSwitchLoader::retryDelay(int failures) {
    if (failures < 1 || static_cast<std::size_t>(failures) > kRetryDelays.size()) {
        return std::nullopt;
    }
    return kRetryDelays[static_cast<std::size_t>(failures - 1)];
}

void KillSwitchLoader::announce(const Engine::Services& services, KillSwitchHold hold) {
    services.center.post(notification::kKillSwitchHoldChanged, std::any(hold));
}

void KillSwitchLoader::load(const Engine::Services& services, Attempt attempt) {
    const auto& location = attempt.location;
    const std::string ip = location && location->ip ? *location->ip : "";
    // Read at each load, so a retry uses the dialed protocol stored at that moment.
    const std::string protocol =
        core::PreservedPreferences::sdkName(services.preservedPreferences->dialedProtocol());
    services.sdk->firewallManager().enableFirewall(
        ip, protocol, attempt.disableMark,
        [services, attempt](bool enabled) { loaded(services, attempt, enabled); });
}

void KillSwitchLoader::loaded(const Engine::Services& services, Attempt attempt, bool enabled) {
    auto& runtime = *services.runtime;
    if (enabled) {
        if (attempt.failures > 0) {
            platform::Log::line(kLoaderLog, "the kill switch firewall is on after " +
                                                std::to_string(attempt.failures) + " failed tries");
        }
        // False when the ticket went stale, the connection closed or the hold was Active already;
        // nothing is announced then.
        if (runtime.settleKillSwitch(attempt.ticket, KillSwitchHold::Active)) {
            announce(services, KillSwitchHold::Active);
        }
        return;
    }
    // A disable that came after the load was decided on, or the setting turned off, is no
    // failure: the rules are meant to be off.
    if (services.sdk->firewallManager().disableMark() != attempt.disableMark ||
        !services.preservedPreferences->enableIKS()) {
        if (runtime.settleKillSwitch(attempt.ticket, KillSwitchHold::Off)) {
            announce(services, KillSwitchHold::Off);
        }
        return;
    }
    if (runtime.settleKillSwitch(attempt.ticket, KillSwitchHold::NotActive)) {
        announce(services, KillSwitchHold::NotActive);
    }
    ++attempt.failures;
    const auto delay = retryDelay(attempt.failures);
    if (!delay) {
        platform::Log::warning(kLoaderLog,
                               "the kill switch firewall could not be turned on after " +
                                   std::to_string(attempt.failures) +
                                   " tries; it stays off for this connection");
        return;
    }
    // Has to come before the scheduling: takeKillSwitch accepts only a pending enable, and a
    // connection that ended meanwhile stops the tries here.
    if (!runtime.rearmKillSwitch(attempt.ticket)) return;
    platform::Log::warning(kLoaderLog,
                           "the kill switch firewall could not be turned on; trying again in " +
                               std::to_string(delay->count()) + " ms");
    if (!services.timers) {
        platform::Log::line(kLoaderLog, "no timers: the kill switch is not tried again");
        return;
    }
    // A disconnection can still come before this block runs; keepKillSwitchTimer then cancels the
    // new timer, and takeKillSwitch checks once more at the firing.
    platform::MainQueue::async([services, attempt, delay = *delay] {
        auto runtime = services.runtime;
        runtime->keepKillSwitchTimer(attempt.ticket,
                                     services.timers->scheduleOnce(delay, [services, attempt] {
                                         if (services.runtime->takeKillSwitch(attempt.ticket))
                                             load(services, attempt);
                                     }));
    });
}

}  // namespace qox::engine
