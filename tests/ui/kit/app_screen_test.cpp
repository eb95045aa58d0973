/*
 * Checks that screens and their raw names convert both ways, over a sample that includes names
 * with spaces and one, "Protocol", that differs from its enumerator.
 */
#include "ui/kit/app_screen.h"

#include <gtest/gtest.h>

namespace qox::kit {
namespace {

TEST(AppScreenTest, RawValuesRoundTripAndDifferFromCaseNamesWhereSpelledOut) {
    const std::pair<AppScreen, const char*> cases[] = {
        {AppScreen::Splash, "Splash"},
        {AppScreen::SupportTicket, "Support Ticket"},
        {AppScreen::ConnectionProtocol, "Protocol"},
        {AppScreen::TroubleshootAppErrors, "Troubleshoot App Errors"},
        {AppScreen::VerifySubscriptionStatus, "Verify Subscription Status"},
        {AppScreen::Streaming, "Streaming"},
    };
    for (const auto& [screen, raw] : cases) {
        EXPECT_EQ(rawValue(screen), raw);
        EXPECT_EQ(appScreenFromRaw(raw), screen);
    }
    // The enumerator's own name is no raw name, so the lookup gives nothing.
    EXPECT_EQ(appScreenFromRaw("ConnectionProtocol"), std::nullopt);
}

}  // namespace
}  // namespace qox::kit
