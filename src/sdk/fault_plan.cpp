/*
 * Reads a fault plan from JSON and writes it back. Reading is strict: the first unknown key or
 * value of the wrong type ends it with an invalid-argument error, so a misspelt key is reported
 * and no half-read plan gets out. Writing leaves out what is unset, so a default plan becomes an
 * empty object.
 */
#include "sdk/fault_plan.h"

#include "sdk/sdk_errors.h"

namespace qox::sdk {

namespace {

Error planError(const std::string& what) {
    return makeSdkError(sdk_error::kInvalidArgument, "Invalid fault plan: " + what);
}

}  // namespace

// An error code of 0 still counts as a fault, because only the presence of the optional is tested.
// redialError, dialErrorMessage and disconnectionType do not count, so a plan holding just these
// is empty.
bool FaultPlan::empty() const {
    return !connectError && !dialError && redials == 0 && !noInternet && !dropAfter &&
           !rejectCredentials;
}

Result<FaultPlan> FaultPlan::fromJson(const nlohmann::json& value) {
    // Null stands for "no faults" and gives a default plan, not an error.
    if (value.is_null()) {
        return FaultPlan{};
    }
    if (!value.is_object()) {
        return planError("not an object");
    }
    FaultPlan plan;
    for (const auto& [key, item] : value.items()) {
        if (key == "connect_error" || key == "dial_error" || key == "redial_error") {
            if (!item.is_number_integer()) {
                return planError(key + " is not an integer");
            }
            auto& target = key == "connect_error" ? plan.connectError
                           : key == "dial_error"  ? plan.dialError
                                                  : plan.redialError;
            target = item.get<long>();
        } else if (key == "dial_error_message") {
            if (!item.is_string()) {
                return planError(key + " is not a text");
            }
            plan.dialErrorMessage = item.get<std::string>();
        } else if (key == "redials" || key == "drop_after_ms" || key == "disconnection_type") {
            // The type test must come first, because get<long>() throws on a text. The upper bound
            // keeps the casts to int below in range: 1000000 passes, 1000001 is refused.
            if (!item.is_number_integer() || item.get<long>() < 0 || item.get<long>() > 1000000) {
                return planError(key + " is not a small non-negative integer");
            }
            const long number = item.get<long>();
            if (key == "redials") {
                plan.redials = static_cast<int>(number);
            } else if (key == "drop_after_ms") {
                plan.dropAfter = std::chrono::milliseconds(number);
            } else {
                plan.disconnectionType = static_cast<int>(number);
            }
        } else if (key == "no_internet" || key == "reject_credentials") {
            if (!item.is_boolean()) {
                return planError(key + " is not a flag");
            }
            (key == "no_internet" ? plan.noInternet : plan.rejectCredentials) = item.get<bool>();
        } else {
            return planError("unknown key " + key);
        }
    }
    return plan;
}

nlohmann::json FaultPlan::toJson() const {
    nlohmann::json value = nlohmann::json::object();
    if (connectError) {
        value["connect_error"] = *connectError;
    }
    if (dialError) {
        value["dial_error"] = *dialError;
    }
    if (!dialErrorMessage.empty()) {
        value["dial_error_message"] = dialErrorMessage;
    }
    if (redials > 0) {
        value["redials"] = redials;
    }
    if (redialError) {
        value["redial_error"] = *redialError;
    }
    if (noInternet) {
        value["no_internet"] = true;
    }
    if (dropAfter) {
        value["drop_after_ms"] = dropAfter->count();
        // Written only along with a drop: a plan read from {"drop_after_ms": 50} is written with
        // "disconnection_type": 0 added.
        value["disconnection_type"] = disconnectionType;
    }
    if (rejectCredentials) {
        value["reject_credentials"] = true;
    }
    return value;
}

}  // namespace qox::sdk
