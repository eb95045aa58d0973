/*
 * Builds errors under the SDK's domain, with an optional reason in their user info, and reads the
 * reason or else the description back out.
 */
#include "sdk/sdk_errors.h"

#include <nlohmann/json.hpp>

namespace qox::sdk {

Error makeSdkError(long code, std::string description, std::string failureReason) {
    Error error{kSdkErrorDomain, code, std::move(description), nlohmann::json::object()};
    if (!failureReason.empty()) {
        error.userInfo["failureReason"] = std::move(failureReason);
    }
    return error;
}

std::string failureReasonOrDescription(const Error& error) {
    // A reason that is not a string counts as missing.
    const auto* reason = error.userInfo.find("failureReason");
    if (reason && reason->is_string()) {
        return reason->get<std::string>();
    }
    return error.localizedDescription;
}

}  // namespace qox::sdk
