#pragma once

#include "engine/engine_records.h"
#include "platform/timer_scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qox::engine {

class StateListener;
class EngineShieldStateListener;

// What outlives every Engine and every SDK set-up: the current SDK delegate and blocker
// delegate (each slot keeps its object alive and is replaced, never cleared), the lock of the
// set-up, the traffic totals of the current connection and the pending kill-switch enable.
// The application makes one and passes it to every Engine; tests make their own.
class EngineRuntime {
  public:
    // Held for a whole SDK set-up. Never held while waiting on the SDK's queue: the set-up also
    // runs inside an SDK callback.
    std::mutex& setUpLock() { return setUpLock_; }

    std::shared_ptr<StateListener> listener() const;
    void setListener(std::shared_ptr<StateListener> listener);
    std::shared_ptr<EngineShieldStateListener> shieldListener() const;
    void setShieldListener(std::shared_ptr<EngineShieldStateListener> listener);

    // One traffic sample (cumulative received and sent counters; none counts as 0). Returns
    // the totals to announce: (0, 0) while a counter re-bases.
    DataTransmission addTrafficSample(std::optional<std::uint64_t> received,
                                      std::optional<std::uint64_t> sent);
    // A connection ended: the totals start again from 0; the last samples stay.
    void resetTrafficTotals();

    // Traffic samples are wanted while a screen shows traffic, and once after process start
    // and after each new connection, so the counters re-base then and not when a screen next
    // shows. `listen` sets (true) or drops the SDK's packets handler; it is called, under the
    // demand's lock, only when the want changes (always by restartTrafficDemand).
    using Listen = std::function<void(bool)>;
    void watchTraffic(bool watching, const Listen& listen);
    void trafficSampled(const Listen& listen);
    void connectionUp(const Listen& listen);
    void restartTrafficDemand(const Listen& listen);

    // The one-second kill-switch enable. arm() starts a new pending enable and returns its
    // ticket; keep() hands over its timer (dropped at once when the ticket is stale); take()
    // claims the firing (false when it was cancelled meanwhile); cancel() voids what is
    // pending, scheduled or not.
    std::uint64_t armKillSwitch();
    void keepKillSwitchTimer(std::uint64_t ticket, platform::TimerHandle timer);
    bool takeKillSwitch(std::uint64_t ticket);
    void cancelKillSwitch();
    // A failed enable of `ticket` is to be tried again: pending once more, unless the ticket
    // went stale or its connection ended meanwhile (false then).
    bool rearmKillSwitch(std::uint64_t ticket);
    // The connection ended without a cancel: an enable already decided on still runs, but its
    // outcome is neither shown nor tried again.
    void closeKillSwitch();

    // What the screens show of the kill switch. set() answers whether the value changed (the
    // caller announces it); settle() sets it for `ticket` only while that ticket is current
    // and its connection stands.
    KillSwitchHold killSwitchHold() const;
    bool setKillSwitchHold(KillSwitchHold hold);
    bool settleKillSwitch(std::uint64_t ticket, KillSwitchHold hold);

    // Set once this run has asked the SDK for a connection: a connection up at a later SDK
    // set-up is then the user's own, not one an earlier run left behind.
    void noteConnectionRequested() { connectionRequested_ = true; }
    bool connectionRequested() const { return connectionRequested_; }

  private:
    std::mutex setUpLock_;

    mutable std::mutex slotsMutex_;
    std::shared_ptr<StateListener> listener_;
    std::shared_ptr<EngineShieldStateListener> shieldListener_;

    std::mutex trafficMutex_;
    std::uint64_t lastReceived_ = 0;
    std::uint64_t lastSent_ = 0;
    std::uint64_t totalReceived_ = 0;
    std::uint64_t totalSent_ = 0;
    std::mutex demandMutex_;
    int trafficWatchers_ = 0;
    bool rebase_ = true;
    bool listening_ = false;
    void applyTrafficDemand(const Listen& listen, bool always);

    mutable std::mutex killSwitchMutex_;
    std::uint64_t killSwitchTicket_ = 0;
    bool killSwitchPending_ = false;
    bool killSwitchClosed_ = false;
    bool killSwitchRetry_ = false;  // what is pending is a retry
    KillSwitchHold killSwitchHold_ = KillSwitchHold::Off;
    platform::TimerHandle killSwitchTimer_;

    std::atomic<bool> connectionRequested_{false};
};

}  // namespace qox::engine
