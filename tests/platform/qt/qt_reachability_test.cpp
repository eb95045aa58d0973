#include "platform/qt/qt_reachability.h"

#include <gtest/gtest.h>

namespace qox::platform {
namespace {

TEST(QtReachabilityTest, WithoutABackendTheNetworkCountsAsReachable) {
    QtReachability reachability;
    const auto id = reachability.observe([](ReachabilityStatus) {});
    reachability.removeObserver(id);
    if (!reachability.hasBackend()) {
        EXPECT_TRUE(reachability.isReachable());
        EXPECT_EQ(reachability.status(), ReachabilityStatus::reachable);
    } else {
        // With a backend the answer is the system's; it only has to be one of the three.
        const auto status = reachability.status();
        EXPECT_TRUE(status == ReachabilityStatus::reachable ||
                    status == ReachabilityStatus::notReachable ||
                    status == ReachabilityStatus::unknown);
    }
}

}  // namespace
}  // namespace qox::platform
