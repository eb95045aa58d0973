/*
 * Checks that the protocols tab asks for attention unless both optional statuses are exactly 1, so
 * zero, a missing value, 5 or -1 beside a 1 is enough.
 */
#include "ui/settings/preferences_tabs.h"

#include <gtest/gtest.h>

#include <vector>

namespace qox::settings {
namespace {

TEST(PreferencesTabsTest, ProtocolsTabAttentionByBothStatuses) {
    struct Case {
        std::optional<int> wireGuard;
        std::optional<int> openVpn;
        bool attention;
    };
    const std::vector<Case> cases = {
        {1, 1, false}, {1, 0, true}, {1, std::nullopt, true}, {0, 1, true}, {std::nullopt, 1, true},
        {5, 1, true},  {1, 5, true}, {-1, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocolsTabNeedsAttention(c.wireGuard, c.openVpn), c.attention)
            << c.wireGuard.value_or(-99) << "/" << c.openVpn.value_or(-99);
}

}  // namespace
}  // namespace qox::settings
