#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qox::catalogue {

// The account API's answer to whether the dedicated IP is in use.
struct DedicatedIPStatusModel {
    std::optional<bool> connected;

    // An absent or null "connected" is none; any other type fails the reply.
    static Result<DedicatedIPStatusModel> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

}  // namespace qox::catalogue
