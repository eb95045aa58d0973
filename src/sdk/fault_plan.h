#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace qox::sdk {

// Misbehaviour to apply to a connection attempt, so tests can drive every state the engine
// handles. Comes from the deployment configuration (every attempt) or from the stand-in
// provider's session reply (the attempts the provider was told to spoil).
//   {"connect_error": 5104, "dial_error": 5200, "dial_error_message": "...",
//    "redials": 2, "redial_error": 5201, "no_internet": true,
//    "drop_after_ms": 50, "disconnection_type": 0, "reject_credentials": true}
struct FaultPlan {
    std::optional<long> connectError;  // the connect's error block gets this code
    std::optional<long> dialError;     // the dial fails with this code
    std::string dialErrorMessage;
    int redials = 0;  // redial reports before the outcome
    std::optional<long> redialError;
    bool noInternet = false;  // connected, but the internet check fails
    std::optional<std::chrono::milliseconds> dropAfter;
    int disconnectionType = 0;  // of the drop
    bool rejectCredentials = false;

    bool empty() const;
    static Result<FaultPlan> fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
};

}  // namespace qox::sdk
