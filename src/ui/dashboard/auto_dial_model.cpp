/*
 * Counts down one step per second, refreshing the message each time, and reconnects at the end if
 * the isOpen hook still answers true.
 */
#include "ui/dashboard/auto_dial_model.h"

#include "platform/log.h"

#include <chrono>

namespace qox::dashboard {

void AutoDialModel::start() {
    if (started_) return;
    started_ = true;
    if (!services_.context.timers) {
        platform::Log::line("AutoDial", "no timers: no countdown");
        return;
    }
    std::weak_ptr<AutoDialModel> weak = weak_from_this();
    timer_ = services_.context.timers->scheduleRepeating(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->updateTime();
    });
}

void AutoDialModel::stop() {
    timer_.cancel();
}

void AutoDialModel::updateTime() {
    // Tested before the decrement, so kEnd itself is shown for one tick: from two above kEnd, two
    // ticks update the message and the third closes and reconnects.
    if (start_ == kEnd) {
        timer_.cancel();
        if (!hooks_.isOpen || !hooks_.isOpen()) return;
        if (hooks_.close) hooks_.close();
        services_.reconnect();
        return;
    }
    --start_;
    std::string text = services_.localized("alert.iks.UTC.counter.message %@");
    if (const auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, std::to_string(start_));
    }
    message_ = std::move(text);
    if (onChange) onChange();
}

}  // namespace qox::dashboard
