#pragma once

#include "platform/error.h"

#include <cstdint>
#include <string>

namespace qox::platform {

// Keeps the machine from sleeping while held.
class PowerAssertion {
  public:
    using Id = std::uint32_t;

    virtual ~PowerAssertion() = default;
    // Takes an assertion with a reason the system may show to the user; ids are never 0.
    virtual Result<Id> begin(const std::string& reason) = 0;
    // Releases the assertion; unknown ids are ignored.
    virtual void end(Id id) = 0;
};

}  // namespace qox::platform
