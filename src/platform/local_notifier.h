#pragma once

#include "platform/error.h"

#include <string>

namespace qox::platform {

// User-visible desktop notifications. The application shows one connection notification at a
// time: each post replaces the one shown before.
class LocalNotifier {
  public:
    virtual ~LocalNotifier() = default;
    // Desktop notifications need no permission on Linux: always true.
    virtual bool requestAuthorization() = 0;
    // Shows the notification without waiting for the desktop: the status carries only what is
    // known at once (no notification service at all); later refusals are logged.
    virtual Status post(const std::string& title, const std::string& body) = 0;
    // Takes the application's notification off the desktop (a sign-out must not leave "You are
    // connected" behind); a post still on its way is dropped.
    virtual void withdrawAll() = 0;
};

}  // namespace qox::platform
