/*
 * Checks that events handed to the tracker reach the analytics client under their published names
 * and with the properties the tracker adds, replaces or drops. A recording client stands at the
 * end of the path: a test builds a tracker over shared preferences and a fake clock, tracks
 * something, then reads back the calls the client received. Constructing a tracker already makes
 * one such call, so tests that index into the call list have to count it. Preferences written
 * between two track calls affect the later one, which several tests use to compare before and
 * after on one tracker.
 */
#include "core/event_tracker.h"
#include "core/account_event_emitters.h"
#include "core/analytics_client_tracking.h"

#include "../platform/temp_dir.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace qox::core {
namespace {

using Event = EventTracker::Event;
using nlohmann::json;

// The event table as published to the analytics service: tag → name.
const std::pair<int, std::string_view> kPublishedNames[] = {
    {0, "app_launched"},
    {1, "app_connected"},
    {2, "app_disconnected"},
    {3, "app_login_failed"},
    {4, "app_cities_viewed"},
    {5, "app_expiry_popup_shown"},
    {6, "app_expiry_renew_clicked"},
    {7, "app_view_grace_period_popup"},
    {8, "app_click_grace_period_popup"},
    {9, "app_logged_in"},
    {10, "app_utc"},
    {11, "app_connect"},
    {12, "app_utb"},
    {13, "app_route_member_area"},
    {14, "app_view_expiry_message"},
    {15, "app_view_live_chat_popup"},
    {16, "app_route_live_chat"},
    {17, "app_updated"},
    {18, "app_ttc"},
    {19, "app_update_available"},
    {20, "app_update_start"},
    {21, "app_update_ignored"},
    {22, "app_submit_feedback"},
    {23, "app_mark_favorite"},
    {24, "app_cancelled"},
    {25, "app_api_response_time"},
    {26, "app_api_failure"},
    {27, "app_launch_time"},
    {28, "app_location_load_time"},
    {29, "app_ping_time"},
    {30, "app_view_migration_popup"},
    {31, "app_proceed_migration"},
    {32, "app_credentials_not_found"},
    {33, "app_fail_fetch_account_info"},
    {34, "app_multiple_credentials_found"},
    {35, "app_view_email_signup"},
    {36, "app_skip_email_signup"},
    {37, "app_view_code_verification"},
    {38, "app_done_code_verification"},
    {39, "app_resend_code_verification"},
    {40, "app_view_payment_screen"},
    {41, "app_fail_store_plans_api"},
    {42, "app_fail_fetch_store_plans"},
    {43, "app_start_purchase"},
    {44, "app_cancel_purchase"},
    {45, "app_fail_purchase"},
    {46, "app_complete_purchase"},
    {47, "app_issue_account"},
    {48, "app_fail_issue_account"},
    {49, "app_start_restore"},
    {50, "app_complete_restore"},
    {51, "app_issue_account_restore"},
    {52, "app_fail_restore"},
    {53, "app_fail_restore_missing_credentials"},
    {54, "app_fail_restore_issue_account"},
    {55, "app_view_session_prompt"},
    {56, "app_rate_session"},
    {57, "app_feedback_session"},
    {58, "app_fail_feedback_session"},
    {59, "app_refer_a_friend"},
    {60, "app_store_rating"},
    {61, "app_view_troubleshoot"},
    {62, "app_start_troubleshoot"},
    {63, "app_complete_troubleshoot"},
    {64, "app_click_cta_troubleshoot"},
    {65, "app_cancel_troubleshoot"},
    {66, "app_toggle_iks"},
    {67, "app_manage_subscription"},
    {68, "app_recommended_location_response"},
    {69, "app_block_internet_iks"},
    {70, "app_resume_internet_iks"},
    {71, "app_fail_get_connected_location"},
    {72, "app_helpertool"},
    {73, "app_test_activation_time"},
    {74, "app_view_update_email"},
    {75, "app_update_email"},
    {76, "app_fail_update_email"},
    {77, "app_toggle_connect_to_fallback"},
    {78, "app_click_support_ticket"},
    {79, "app_done_kill_dedicatedip_session"},
    {80, "app_fail_kill_dedicatedip_session"},
    {81, "app_proceed_kill_dedicatedip_session"},
    {82, "app_view_kill_dedicatedip_session_popup"},
    {83, "app_addon_data_mismatch"},
    {84, "app_view_refer_a_friend"},
    {85, "app_click_refer_a_friend"},
    {86, "app_fail_refer_a_friend_invite"},
    {87, "app_view_firewall_policies"},
    {88, "app_fail_get_firewall_policies"},
    {89, "app_click_retry_firewall_policies"},
    {90, "app_view_connection_details"},
    {91, "app_set_theme"},
    {92, "app_click_addon"},
    {93, "app_receive_notification"},
    {94, "app_view_notification"},
    {95, "app_click_notification"},
    {96, "app_clear_notification"},
    {97, "app_clear_all_notifications"},
    {98, "app_view_notification_center"},
    {99, "app_view_connection_over_connection_popup"},
    {100, "app_accept_connection_over_connection_popup"},
    {101, "app_disable_already_connected_popup"},
    {102, "app_view_already_connected_popup"},
    {103, "app_open_push_notification"},
    {104, "app_click_addon_details"},
    {105, "app_view_switch_server_popup"},
    {106, "app_empty_nas_identifier"},
    {107, "app_cancel_switch_server_popup"},
    {108, "app_accept_switch_server_popup"},
    {109, "app_submit_request_location"},
    {110, "app_submit_request_location_comments"},
    {111, "app_click_recommended_location"},
    {112, "app_view_faqs"},
    {113, "app_toggle_ondemand_vpn"},
    {114, "app_add_ondemand_domain"},
    {115, "app_remove_ondemand_domain"},
    {116, "app_view_onboarding"},
    {117, "app_change_language"},
    {118, "app_click_signup"},
    {119, "app_hide_dock_icon"},
    {120, "app_click_filter"},
    {121, "app_filter_list"},
    {122, "app_view_promotional_offer_screen"},
    {123, "app_click_rate_us"},
    {124, "app_click_reddit"},
    {125, "app_click_live_chat_extension"},
    {126, "app_fail_ping"},
    {127, "app_fail_parse_dislike_reasons"},
    {128, "app_request_store_products"},
    {129, "app_fail_store_products"},
    {130, "app_receive_store_products"},
    {131, "app_view_intercom"},
    {132, "app_fail_load_locations"},
    {133, "app_click_login"},
    {134, "app_route_web_login"},
    {135, "app_return_web_login"},
    {136, "app_fail_fetch_user_details"},
    {137, "app_click_retry_fetch_user_details"},
    {138, "app_unpaid_popup_shown"},
    {139, "app_unpaid_popup_clicked"},
    {140, "app_logout"},
    {141, "app_view_loggedin_appleid"},
    {142, "app_view_missing_appleid"},
    {143, "app_click_login_appleid"},
    {144, "app_request_swap_token"},
    {145, "app_view_protocol_switch_reconnect_popup"},
    {146, "app_accept_protocol_switch_reconnect_popup"},
    {147, "app_click_switch_server"},
    {148, "app_view_settings_screen"},
    {149, "app_view_devices_screen"},
    {150, "app_view_profile_screen"},
    {151, "app_toggle_personalized_server"},
    {152, "app_change_protocol"},
    {153, "app_click_ideas_forum"},
    {154, "app_click_support_center"},
    {155, "app_click_clear_preferences"},
    {156, "app_clear_preferences"},
    {157, "app_view_location_screen"},
    {158, "app_view_invalid_deeplink_popup"},
    {159, "app_view_deeplink_popup"},
    {160, "app_detect_ip_mismatch"},
    {161, "app_view_support_screen"},
    {162, "app_click_beta_community"},
    {163, "app_click_slack_channel"},
    {164, "app_view_topbar"},
    {165, "app_click_topbar_primary_cta"},
    {166, "app_click_topbar_secondary_cta"},
    {167, "app_click_close_topbar"},
    {168, "app_click_troubleshoot_screen"},
    {169, "app_click_troubleshoot_reason"},
    {170, "app_install"},
    {171, "app_view_troubleshoot_app_error_screen"},
};

// Tags and names form a contract with the receiving service, so renaming or renumbering an event
// must show up here. The size checks run at compile time, and the loop then compares the names one
// by one.
TEST(EventNames, MatchThePublishedTable) {
    // An event added to the tracker without a row in the table stops the build here, before any
    // test runs.
    static_assert(std::size(kPublishedNames) == EventTracker::kEventCount);
    static_assert(EventTracker::kEventCount == 172);
    // Holding views is enough, because the names are string literals that live as long as the
    // program.
    std::set<std::string_view> distinct;
    for (const auto& [tag, name] : kPublishedNames) {
        // The row's own number picks the event, not its position in the table, so a wrong tag
        // fails even if the rows are in order. Row 24, for example, must give app_cancelled.
        EXPECT_EQ(EventTracker::eventName(static_cast<Event>(tag)), name) << tag;
        distinct.insert(name);
    }
    // A set drops repeats, so 172 entries from 172 rows prove that no two tags share a name.
    EXPECT_EQ(distinct.size(), 172u);
    // Pins the enumerator itself, which the casts above never name. An enumerator inserted earlier
    // without an explicit value would push this one to 172.
    EXPECT_EQ(static_cast<int>(Event::appViewTroubleshootAppErrorScreen), 171);
}

// Trackers made by one test share the client, the preferences and the clock, so a test can change
// stored values or read calls without going through a tracker.
class EventTrackerTest : public ::testing::Test {
  protected:
    // The preferences path needs the temporary directory, which works because dir_ is declared
    // before defaults_ and members are built in declaration order.
    EventTrackerTest()
        : defaults_(std::make_shared<platform::UserDefaults>(dir_.str() + "/defaults.json")) {
        // The fake clock starts at 2026-01-01 00:00 UTC. Moving it 30 hours 7 minutes puts it in
        // the middle of the next day, so the start of the day, the current time and the clock's
        // initial value are three different instants and cannot be mistaken for each other.
        clock_->advance(std::chrono::hours(30) + std::chrono::minutes(7));  // 2026-01-02 06:07
    }

    // Each call adds a registration to the shared client, even when the returned tracker is thrown
    // away at once.
    EventTracker tracker(const std::string& testGroup = "GroupA") {
        return EventTracker(std::make_shared<AnalyticsClientTracking>(client_), defaults_, "BETA",
                            testGroup, clock_);
    }
    // Gives null JSON when nothing was tracked. Indexing that result by a name yields null again,
    // so a missing event fails the comparison instead of reading past an empty list.
    json lastTracked() const {
        auto tracked = client_->tracked();
        return tracked.empty() ? json() : tracked.back();
    }
    // Replays the whole call history and keeps the latest setting. An empty result means the flag
    // was never set, which differs from false and equals neither expected value in the tests.
    std::optional<bool> lastGeolocationFlag() const {
        std::optional<bool> flag;
        for (const auto& call : client_->calls()) {
            if (call["call"] == "setAllowsIpGeolocation") {
                flag = call["allowed"].get<bool>();
            }
        }
        return flag;
    }

    // Seconds since the epoch: 1767225600 is 2026-01-01 00:00 UTC, and one day of 86400 more gives
    // 1767312000. The clock itself stands 22020 seconds later, at 06:07.
    static constexpr double kStartOfToday = 1767225600.0 + 86400.0;  // 2026-01-02T00:00:00Z

    // Must stay ahead of defaults_: it is built first and destroyed last, so the directory exists
    // when the preferences object is given its path.
    platform::testing::TempDir dir_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
    // Held by shared pointer, so the recorded calls can still be read after a temporary tracker is
    // gone.
    std::shared_ptr<platform::RecordingAnalyticsClient> client_ =
        std::make_shared<platform::RecordingAnalyticsClient>();
};

// The properties sent with later events are registered by the constructor, so these trackers never
// track anything.
TEST_F(EventTrackerTest, RegistersCommonPropertiesOnConstruction) {
    tracker("GroupB");
    // Stored between the two constructions, so the first tracker reports the default locale and
    // the second the stored one.
    ASSERT_TRUE(defaults_->set("AppPreference.preferredLanguageCode", "pl").ok());
    tracker();
    auto calls = client_->calls();
    // One call for each tracker. A size mismatch must end the test, since the indexing below
    // relies on both entries.
    ASSERT_EQ(calls.size(), 2u);
    // Comparing the whole call also catches an additional property, which checks on single fields
    // would let through.
    EXPECT_EQ(calls[0],
              (json{{"call", "registerSuperProperties"},
                    {"properties",
                     {{"app_release_code", "BETA"}, {"test_group", "GroupB"}, {"locale", "en"}}}}));
    EXPECT_EQ(calls[1]["properties"]["locale"], "pl");
    EXPECT_EQ(calls[1]["properties"]["test_group"], "GroupA");
}

// For a fixed group of events the tracker overwrites the time with midnight UTC of the current
// day. Other events pass through with whatever time the caller gave, or none.
TEST_F(EventTrackerTest, ConnectionEventsCarryTheStartOfTheUtcDayOthersKeepTheCallersTime) {
    auto t = tracker();
    // An ordinary event without properties is sent with an empty object: no time is added.
    t.track(Event::appLaunched);
    EXPECT_EQ(lastTracked()["event"], "app_launched");
    EXPECT_EQ(lastTracked()["properties"], json::object());

    // The caller's 5 is replaced by the day's start, while the unrelated reason survives, so the
    // tracker edits the properties rather than rebuilding them.
    t.track(Event::appDisconnected, json{{"time", 5}, {"reason", "user"}});
    EXPECT_EQ(lastTracked()["event"], "app_disconnected");
    EXPECT_EQ(lastTracked()["properties"], (json{{"time", kStartOfToday}, {"reason", "user"}}));

    // A failed login is outside the group despite being close to connecting, so the 5 stays.
    t.track(Event::appLoginFailed, json{{"time", 5}});
    EXPECT_EQ(lastTracked()["properties"], (json{{"time", 5}}));

    // Together with the disconnect above these make seven events. They are tracked without
    // properties to show that the time is added as well as replaced.
    for (Event e : {Event::appConnected, Event::appUtc, Event::appConnect, Event::appUtb,
                    Event::appTtc, Event::appCancelled}) {
        t.track(e);
        EXPECT_EQ(lastTracked()["properties"]["time"], kStartOfToday) << EventTracker::eventName(e);
    }
}

// The install event has a time rule of its own: it is sent as ISO text with milliseconds, not as a
// number, and the caller's value is ignored.
TEST_F(EventTrackerTest, InstallEventCarriesTheStoredInstallDateOrNow) {
    auto t = tracker();
    // No install date is stored yet, so the clock's 06:07 on January 2 replaces the 5.
    t.track(Event::appInstall, json{{"time", 5}});
    EXPECT_EQ(lastTracked()["event"], "app_install");
    EXPECT_EQ(lastTracked()["properties"]["time"], "2026-01-02T06:07:00.000Z");

    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, far enough from the fake
    // clock to show which source was used.
    const auto installed = platform::FakeClock::WallTime(std::chrono::seconds(1700000000));
    // The install date is kept per account, under a key that begins with the stored user name.
    // Without this entry the tracker could not tell that vpn-user.appInstallTime applies.
    ASSERT_TRUE(defaults_->set("UserPreferences.vpnUsername", "vpn-user").ok());
    ASSERT_TRUE(defaults_->set("vpn-user.appInstallTime", installed).ok());
    // The same tracker now reports the stored date, so the lookup happens when tracking and not
    // once at construction.
    t.track(Event::appInstall);
    EXPECT_EQ(lastTracked()["properties"]["time"], "2023-11-14T22:13:20.000Z");
}

// The client is either allowed to work out a location from the connection or given the stored
// address as a property. The two go together, so both are checked after each event.
TEST_F(EventTrackerTest, StoredPublicAddressReplacesGeolocation) {
    auto t = tracker();
    t.track(Event::appLaunched);
    EXPECT_EQ(lastGeolocationFlag(), true);
    EXPECT_FALSE(lastTracked()["properties"].contains("ip"));

    ASSERT_TRUE(defaults_->set("AppPreference.publicIpAddress", "").ok());
    t.track(Event::appLaunched);
    EXPECT_EQ(lastGeolocationFlag(), true);
    EXPECT_FALSE(lastTracked()["properties"].contains("ip"));

    // Storing an address flips both results for a tracker that already exists: the flag turns
    // false and the event carries the address.
    ASSERT_TRUE(defaults_->set("AppPreference.publicIpAddress", "10.0.0.1").ok());
    t.track(Event::appLaunched);
    EXPECT_EQ(lastGeolocationFlag(), false);
    EXPECT_EQ(lastTracked()["properties"]["ip"], "10.0.0.1");
}

// An unsupported value costs only its own property; the event and the remaining properties still
// go out.
TEST_F(EventTrackerTest, ValuesTheClientCannotCarryAreDroppedAlone) {
    // Of six properties three remain: code, when and ok. Binary data and NaN have no JSON form.
    // The array is dropped whole although its first element, 1, could be sent, so the check
    // reaches into nested values but removes at the top level.
    tracker().track(Event::appApiFailure,
                    json{{"code", 500},
                         {"blob", platform::UserDefaults::dataValue({1, 2, 3})},
                         {"ratio", std::numeric_limits<double>::quiet_NaN()},
                         {"nested", json::array({1, platform::UserDefaults::dataValue({1})})},
                         {"when", platform::UserDefaults::dateValue(platform::FakeClock().now())},
                         {"ok", true}});
    // The date is kept by turning it into ISO text. It shows January 1 at midnight because it
    // comes from a new clock, not from the fixture's advanced one.
    EXPECT_EQ(lastTracked()["properties"],
              (json{{"code", 500}, {"when", "2026-01-01T00:00:00.000Z"}, {"ok", true}}));
}

// Identifying makes two client calls in a fixed order: first the account id, then the name and
// group as common properties.
TEST_F(EventTrackerTest, IdentifyTiesTheAccountAndRegistersNameAndGroup) {
    auto t = tracker();
    t.identify("uuid-1", "jane", "GroupB");
    auto calls = client_->calls();
    // The constructor's registration is entry 0, so the calls made by identify are entries 1 and
    // 2.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (json{{"call", "identify"}, {"distinctId", "uuid-1"}}));
    EXPECT_EQ(calls[2], (json{{"call", "registerSuperProperties"},
                              {"properties", {{"username", "jane"}, {"test_group", "GroupB"}}}}));

    // Resetting the identity and clearing the common properties are separate calls on the client
    // wrapper, each recorded by itself as entries 3 and 4.
    t.analyticsClient().resetAnalytics();
    t.analyticsClient().clearCommonProperties();
    // The list fetched earlier is a local copy, so it has to be fetched again to include the new
    // calls.
    calls = client_->calls();
    EXPECT_EQ(calls[3]["call"], "reset");
    EXPECT_EQ(calls[4]["call"], "clearSuperProperties");
}

// These free functions choose the event and build its properties, then go through the tracker like
// any other caller.
TEST_F(EventTrackerTest, AccountEmitters) {
    auto t = tracker();
    // Title and text are joined with a space into a single message. The two absent button titles
    // are still sent as properties, so the set of fields stays the same with or without buttons.
    trackTopbarShown(t, {"Migration Complete", "Done", std::nullopt, std::nullopt, true});
    EXPECT_EQ(lastTracked()["event"], "app_view_topbar");
    EXPECT_EQ(lastTracked()["properties"], (json{{"message", "Migration Complete Done"},
                                                 {"primary_cta_title", ""},
                                                 {"secondary_cta_title", ""},
                                                 {"persistent", true}}));

    // The action comes before the method in the arguments. Both are plain text, so swapping them
    // would compile and only a check like this would notice.
    trackRetryFetchUserDetails(t, "retry", "profile");
    EXPECT_EQ(lastTracked()["event"], "app_click_retry_fetch_user_details");
    EXPECT_EQ(lastTracked()["properties"], (json{{"method", "profile"}, {"action", "retry"}}));

    // Uses the same argument order, action first, but the last argument is sent as login_via here.
    trackMigrationProceed(t, "proceed", "email");
    EXPECT_EQ(lastTracked()["event"], "app_proceed_migration");
    EXPECT_EQ(lastTracked()["properties"], (json{{"login_via", "email"}, {"action", "proceed"}}));
}

}  // namespace
}  // namespace qox::core
