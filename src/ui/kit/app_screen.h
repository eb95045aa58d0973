#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qox::kit {

// The screen an alert was raised from; its raw text goes to analytics and logout reasons.
enum class AppScreen : std::uint8_t {
    Splash,
    Dashboard,
    Profile,
    Cities,
    Locations,
    Login,
    Payment,
    SupportTicket,
    CodeVerification,
    EmailSignup,
    Onboarding,
    PromotionalOffer,
    SwitchAccount,
    ConnectionProtocol,
    Support,
    Troubleshoot,
    TroubleshootAppErrors,
    VerifySubscriptionStatus,
    Streaming,
};

std::string rawValue(AppScreen screen);
std::optional<AppScreen> appScreenFromRaw(const std::string& raw);

}  // namespace qox::kit
