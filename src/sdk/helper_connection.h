#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace qox::sdk {

// The privileged helper, as the firewall manager calls it: [command] or [command, parameter]
// in, the helper's one-element reply array out. The helper leaves some requests unanswered,
// so every call has a time-out. Called from the firewall manager's own queue only.
class HelperConnection {
  public:
    virtual ~HelperConnection() = default;
    virtual Result<nlohmann::json> call(const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout) = 0;
};

}  // namespace qox::sdk
