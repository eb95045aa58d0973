/*
 * Translates screens to and from their raw texts by scanning a single table, so both directions
 * stay consistent as long as each screen and each text appears there once.
 */
#include "ui/kit/app_screen.h"

#include <array>
#include <utility>

namespace qox::kit {

namespace {

// The size must match the rows: with too few, the leftover entries hold a null text, which the
// string comparison in appScreenFromRaw cannot take.
constexpr std::array<std::pair<AppScreen, const char*>, 19> kRawValues{{
    {AppScreen::Splash, "Splash"},
    {AppScreen::Dashboard, "Dashboard"},
    {AppScreen::Profile, "Profile"},
    {AppScreen::Cities, "Cities"},
    {AppScreen::Locations, "Locations"},
    {AppScreen::Login, "Login"},
    {AppScreen::Payment, "Payment"},
    {AppScreen::SupportTicket, "Support Ticket"},
    {AppScreen::CodeVerification, "Code Verification"},
    {AppScreen::EmailSignup, "Email Signup"},
    {AppScreen::Onboarding, "Onboarding"},
    {AppScreen::PromotionalOffer, "Promotional Offer"},
    {AppScreen::SwitchAccount, "Switch Account"},
    {AppScreen::ConnectionProtocol, "Protocol"},
    {AppScreen::Support, "Support"},
    {AppScreen::Troubleshoot, "Troubleshoot"},
    {AppScreen::TroubleshootAppErrors, "Troubleshoot App Errors"},
    {AppScreen::VerifySubscriptionStatus, "Verify Subscription Status"},
    {AppScreen::Streaming, "Streaming"},
}};

}  // namespace

std::string rawValue(AppScreen screen) {
    for (const auto& [value, raw] : kRawValues) {
        if (value == screen) return raw;
    }
    return {};
}

// The match is exact, including case and spaces: "Support Ticket" gives SupportTicket, while
// "SupportTicket" gives nullopt.
std::optional<AppScreen> appScreenFromRaw(const std::string& raw) {
    for (const auto& [value, text] : kRawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

}  // namespace qox::kit
