#pragma once

#include "platform/error.h"
#include "platform/local_notifier.h"

#include <string>
#include <string_view>

namespace qox::core {

// Tells the user that the VPN came up or went down. There is one connection notification:
// each one takes the place of the one before (the notifier updates its notification in place).
class ConnectionNotifier {
  public:
    // The product name, the same in every language.
    static constexpr std::string_view kTitle = "QoxVPN";
    static constexpr std::string_view kRequestIdentifier = "QoxVPNConnectionNotification";

    explicit ConnectionNotifier(platform::LocalNotifier& notifier) : notifier_(notifier) {}

    // Shown at once with `body` (already localised by the caller), never waiting for the
    // desktop. Nothing is retried; the status is there for callers that want to log a refusal.
    Status showConnectionNotification(const std::string& body);

  private:
    platform::LocalNotifier& notifier_;
};

}  // namespace qox::core
