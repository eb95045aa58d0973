/*
 * Ties a timer's life to its handle through a shared control. Destroying, cancelling or assigning
 * over a handle stops the timer it held, whereas detach() lets go without stopping it and a move
 * passes it on.
 */
#include "platform/timer_scheduler.h"

namespace qox::platform {

TimerHandle::TimerHandle(std::shared_ptr<Control> control) : control_(std::move(control)) {}

TimerHandle::~TimerHandle() {
    cancel();
}

TimerHandle::TimerHandle(TimerHandle&& other) noexcept : control_(std::move(other.control_)) {}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        control_ = std::move(other.control_);
    }
    return *this;
}

void TimerHandle::cancel() {
    if (control_) {
        control_->cancel();
        control_.reset();
    }
}

bool TimerHandle::isValid() const {
    return control_ && control_->isValid();
}

void TimerHandle::detach() {
    control_.reset();
}

}  // namespace qox::platform
