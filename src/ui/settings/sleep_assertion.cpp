/*
 * The stored id is the whole state: hold takes a lock only when none is stored, and a failed
 * attempt stores nothing, so it can be repeated.
 */
#include "ui/settings/sleep_assertion.h"

namespace qox::settings {

Status SleepAssertion::hold() {
    if (id_) return success();
    if (!power_) return Error{"PowerAssertion", 1, "No way to keep the machine awake"};
    auto taken = power_->begin(kReason);
    if (!taken) return taken.error();
    id_ = taken.value();
    return success();
}

void SleepAssertion::release() {
    if (!id_ || !power_) return;
    power_->end(*id_);
    id_.reset();
}

}  // namespace qox::settings
