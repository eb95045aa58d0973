#pragma once

#include "platform/error.h"

#include <string>

namespace qox::sdk {

// Every SDK error carries this domain; the application stores its error texts under it.
inline constexpr const char* kSdkErrorDomain = "engine";

// Codes the application branches on. 5043 and 5104 answer a connect that changes nothing (an
// attempt is already under way / the same connection is already up) and are not failures;
// -1002 says the SDK lost its set-up and wants to be initialised again.
namespace sdk_error {
inline constexpr long kAttemptInProgress = 5043;
inline constexpr long kAlreadyConnected = 5104;
inline constexpr long kSessionLost = -1002;

inline constexpr long kCancelled = 5044;

inline constexpr long kNotConfigured = 5001;
inline constexpr long kMissingCredential = 5002;
inline constexpr long kAuthenticationFailed = 5003;
inline constexpr long kInventoryUnavailable = 5010;
inline constexpr long kNoServerForLocation = 5011;
inline constexpr long kTunnelFailed = 5020;
inline constexpr long kNotConnected = 5030;
inline constexpr long kNoLocation = 5031;
inline constexpr long kPingFailed = 5032;
inline constexpr long kInvalidArgument = 5040;
inline constexpr long kHelperUnavailable = 5050;
inline constexpr long kHelperInstallFailed = 5051;
}  // namespace sdk_error

// An SDK error; the failure reason (optional) goes to userInfo["failureReason"].
Error makeSdkError(long code, std::string description, std::string failureReason = {});

// The localized failure reason, or the description when there is none.
std::string failureReasonOrDescription(const Error& error);

}  // namespace qox::sdk
