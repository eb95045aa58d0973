/*
 * Keeps the shared state of the engine in separate groups, each behind its own mutex: the listener
 * slots, the traffic counters, the demand for samples and the kill-switch enable. An enable is
 * armed, given its timer, taken when the timer fires, and then settled or armed again for a retry.
 * The later steps present the ticket that arming returned; a cancel or a new arming raises the
 * number, so late timers and late load results are turned away.
 */
#include "engine/engine_runtime.h"

#include <algorithm>

#include "engine/engine_shield_state_listener.h"
#include "engine/state_listener.h"

namespace qox::engine {

std::shared_ptr<StateListener> EngineRuntime::listener() const {
    std::lock_guard lock(slotsMutex_);
    return listener_;
}

void EngineRuntime::setListener(std::shared_ptr<StateListener> listener) {
    std::shared_ptr<StateListener> previous;
    {
        std::lock_guard lock(slotsMutex_);
        previous = std::exchange(listener_, std::move(listener));
    }
    // `previous` is released here, outside the lock.
}

std::shared_ptr<EngineShieldStateListener> EngineRuntime::shieldListener() const {
    std::lock_guard lock(slotsMutex_);
    return shieldListener_;
}

void EngineRuntime::setShieldListener(std::shared_ptr<EngineShieldStateListener> listener) {
    std::shared_ptr<EngineShieldStateListener> previous;
    {
        std::lock_guard lock(slotsMutex_);
        previous = std::exchange(shieldListener_, std::move(listener));
    }
}

DataTransmission EngineRuntime::addTrafficSample(std::optional<std::uint64_t> received,
                                                 std::optional<std::uint64_t> sent) {
    const std::uint64_t r = received.value_or(0);
    const std::uint64_t s = sent.value_or(0);
    std::lock_guard lock(trafficMutex_);
    // A zero baseline means there is nothing to subtract from yet, so this sample only sets it.
    // After (100, 50), a sample of (160, 80) adds 60 and 30; without this step the first sample
    // would count traffic from before the connection.
    if (lastReceived_ == 0 || lastSent_ == 0) {
        lastReceived_ = r;
        lastSent_ = s;
        return {};
    }
    // A counter that went backwards (the SDK restarted it) adds nothing.
    totalReceived_ += r >= lastReceived_ ? r - lastReceived_ : 0;
    totalSent_ += s >= lastSent_ ? s - lastSent_ : 0;
    lastReceived_ = r;
    lastSent_ = s;
    return {totalReceived_, totalSent_};
}

// The caller holds demandMutex_, so `listen` must not call back into the demand methods.
void EngineRuntime::applyTrafficDemand(const Listen& listen, bool always) {
    const bool wanted = trafficWatchers_ > 0 || rebase_;
    if (wanted == listening_ && !always) return;
    listening_ = wanted;
    if (listen) listen(wanted);
}

void EngineRuntime::watchTraffic(bool watching, const Listen& listen) {
    std::lock_guard lock(demandMutex_);
    // Clamped at 0, so a surplus stop cannot swallow the next screen's start.
    trafficWatchers_ = std::max(0, trafficWatchers_ + (watching ? 1 : -1));
    applyTrafficDemand(listen, false);
}

void EngineRuntime::trafficSampled(const Listen& listen) {
    std::lock_guard lock(demandMutex_);
    // The baseline is taken once a sample arrives; with no watcher left the handler is dropped
    // here.
    rebase_ = false;
    applyTrafficDemand(listen, false);
}

void EngineRuntime::connectionUp(const Listen& listen) {
    std::lock_guard lock(demandMutex_);
    rebase_ = true;
    applyTrafficDemand(listen, false);
}

void EngineRuntime::restartTrafficDemand(const Listen& listen) {
    std::lock_guard lock(demandMutex_);
    applyTrafficDemand(listen, true);
}

void EngineRuntime::resetTrafficTotals() {
    std::lock_guard lock(trafficMutex_);
    totalReceived_ = 0;
    totalSent_ = 0;
}

std::uint64_t EngineRuntime::armKillSwitch() {
    // Declared before the lock, so the old handle is destroyed after the mutex is released.
    platform::TimerHandle stale;
    std::lock_guard lock(killSwitchMutex_);
    stale = std::move(killSwitchTimer_);
    killSwitchPending_ = true;
    killSwitchClosed_ = false;
    killSwitchRetry_ = false;
    return ++killSwitchTicket_;
}

void EngineRuntime::keepKillSwitchTimer(std::uint64_t ticket, platform::TimerHandle timer) {
    std::unique_lock lock(killSwitchMutex_);
    // The enable may have been cancelled or replaced while its timer was being scheduled: if
    // ticket 5 was armed and a cancel made it 6, the timer for 5 is cancelled here instead of
    // stored.
    if (ticket == killSwitchTicket_ && killSwitchPending_) {
        killSwitchTimer_ = std::move(timer);
        return;
    }
    lock.unlock();
    timer.cancel();
}

bool EngineRuntime::takeKillSwitch(std::uint64_t ticket) {
    std::lock_guard lock(killSwitchMutex_);
    if (ticket != killSwitchTicket_ || !killSwitchPending_) {
        return false;
    }
    // The ticket stays current after the claim, so the load's outcome can still be settled or
    // retried under it.
    killSwitchPending_ = false;
    return true;
}

void EngineRuntime::cancelKillSwitch() {
    platform::TimerHandle timer;
    {
        std::lock_guard lock(killSwitchMutex_);
        // Raising the ticket also voids a load already running: its result no longer settles the
        // hold.
        ++killSwitchTicket_;
        killSwitchPending_ = false;
        timer = std::move(killSwitchTimer_);
    }
    timer.cancel();
}

bool EngineRuntime::rearmKillSwitch(std::uint64_t ticket) {
    std::lock_guard lock(killSwitchMutex_);
    // Requires that the enable was taken first; one still pending is not armed twice.
    if (ticket != killSwitchTicket_ || killSwitchPending_ || killSwitchClosed_) {
        return false;
    }
    killSwitchPending_ = true;
    killSwitchRetry_ = true;
    return true;
}

void EngineRuntime::closeKillSwitch() {
    platform::TimerHandle timer;
    {
        std::lock_guard lock(killSwitchMutex_);
        killSwitchClosed_ = true;
        // A drop leaves the connection's first enable to run; a retry waiting is dropped.
        if (!killSwitchPending_ || !killSwitchRetry_) return;
        ++killSwitchTicket_;
        killSwitchPending_ = false;
        timer = std::move(killSwitchTimer_);
    }
    timer.cancel();
}

KillSwitchHold EngineRuntime::killSwitchHold() const {
    std::lock_guard lock(killSwitchMutex_);
    return killSwitchHold_;
}

bool EngineRuntime::setKillSwitchHold(KillSwitchHold hold) {
    std::lock_guard lock(killSwitchMutex_);
    // True just when the old value differs, which spares callers repeated announcements.
    return std::exchange(killSwitchHold_, hold) != hold;
}

bool EngineRuntime::settleKillSwitch(std::uint64_t ticket, KillSwitchHold hold) {
    std::lock_guard lock(killSwitchMutex_);
    if (ticket != killSwitchTicket_ || killSwitchClosed_) return false;
    return std::exchange(killSwitchHold_, hold) != hold;
}

}  // namespace qox::engine
