#pragma once

#include "platform/error.h"
#include "platform/power_assertion.h"

#include <memory>
#include <optional>

namespace qox::settings {

// The prevent-sleep lock of the application: one per process, kept by the app rather than by
// the page that took it, so it lasts until the switch goes off or the application quits.
class SleepAssertion {
  public:
    static constexpr const char* kReason = "QoxVPNPreventMacFromSleep";

    explicit SleepAssertion(std::shared_ptr<platform::PowerAssertion> power)
        : power_(std::move(power)) {}

    // Takes the lock; holding one already succeeds without a second.
    Status hold();
    // Lets it go; nothing held, nothing done.
    void release();
    std::optional<platform::PowerAssertion::Id> sleepAssertionId() const { return id_; }

  private:
    std::shared_ptr<platform::PowerAssertion> power_;
    std::optional<platform::PowerAssertion::Id> id_;
};

}  // namespace qox::settings
