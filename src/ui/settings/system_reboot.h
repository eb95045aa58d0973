#pragma once

#include "platform/error.h"

namespace qox::settings {

// Restarts the computer; the system may ask the user for authorisation first.
class SystemReboot {
  public:
    virtual ~SystemReboot() = default;
    virtual Status reboot() = 0;
};

}  // namespace qox::settings
