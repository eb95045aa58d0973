// The narrow services over the core's real stores and tracker.
#include "api/core_adapters.h"
#include "api_harness.h"
#include "core/analytics_client_tracking.h"

namespace qox::api::testing {
namespace {

class CoreAdaptersTest : public ApiHarness {};

TEST_F(CoreAdaptersTest, ReadAndWriteTheCoresKeys) {
    auto user =
        std::make_shared<core::User>(defaults_, makeKeychain("UserPreferences"), center_, nullptr);
    auto preferences = std::make_shared<core::AppPreferences>(
        defaults_, makeKeychain("AppPreferences"), center_, nullptr);
    // The adapter shares both objects with the test, so the values set on them below must show
    // through without building a new adapter.
    CoreUserInfoSource source(user, preferences);
    // With nothing stored, the client id reads as 0 and the language as "en".
    EXPECT_EQ(source.clientId(), 0);
    EXPECT_EQ(source.preferredLanguageCode(), "en");
    user->setClientId(77);
    preferences->setPreferredLanguageCode("pl");
    EXPECT_EQ(source.clientId(), 77);
    EXPECT_EQ(source.preferredLanguageCode(), "pl");
    // The adapter is given the full key, while the preferences are asked by scope alone:
    // "PRODUCTION_API_dialer-api/user" reads back under "dialer-api/user".
    source.setApiAccessToken("PRODUCTION_API_dialer-api/user", "t");
    EXPECT_EQ(preferences->apiAccessToken("dialer-api/user"), "t");
}

TEST_F(CoreAdaptersTest, ResponseTimeGoesOutAsItsNamedEvent) {
    // The recording client sits at the far end of the chain, so the assertions see the event after
    // the sink, tracker and tracking layer have each handled it.
    auto analytics = std::make_shared<platform::RecordingAnalyticsClient>();
    auto tracker = std::make_shared<core::EventTracker>(
        std::make_shared<core::AnalyticsClientTracking>(analytics), defaults_, "PRODUCTION",
        "GroupA", std::make_shared<platform::FakeClock>());
    CoreApiEventSink sink(tracker);
    sink.trackApiResponseTime("api.test", "/user/profile", 12.5);
    const auto tracked = analytics->tracked();
    // Stops the test before the indexing below if nothing was recorded.
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0]["event"], "app_api_response_time");
    EXPECT_EQ(tracked[0]["properties"]["path"], "/user/profile");
    EXPECT_EQ(tracked[0]["properties"]["response_time"], 12.5);
}

}  // namespace
}  // namespace qox::api::testing
