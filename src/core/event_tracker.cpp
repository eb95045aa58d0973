/*
 * Turns application events into named analytics events and sends them through the EventTracking
 * object it is given. The constructor sets the properties common to all events; track then copies
 * the caller's properties, adds a time for some events and the stored public IP address, converts
 * each value to a sendable form and passes the result on. User defaults supply the language, user
 * name, install time and address, and the injected clock supplies the current time. identify ties
 * later events to a user.
 */
#include "core/event_tracker.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qox::core {

namespace {

using Clock = std::chrono::system_clock;

// The position in this table is the event's numeric value, so the order must match the Event enum:
// value 1 is sent as "app_connected". A name left out would still compile, shifting the later
// names and leaving an empty one at the end.
constexpr std::array<std::string_view, EventTracker::kEventCount> kEventNames = {
    "app_launched",
    "app_connected",
    "app_disconnected",
    "app_login_failed",
    "app_cities_viewed",
    "app_expiry_popup_shown",
    "app_expiry_renew_clicked",
    "app_view_grace_period_popup",
    "app_click_grace_period_popup",
    "app_logged_in",
    "app_utc",
    "app_connect",
    "app_utb",
    "app_route_member_area",
    "app_view_expiry_message",
    "app_view_live_chat_popup",
    "app_route_live_chat",
    "app_updated",
    "app_ttc",
    "app_update_available",
    "app_update_start",
    "app_update_ignored",
    "app_submit_feedback",
    "app_mark_favorite",
    "app_cancelled",
    "app_api_response_time",
    "app_api_failure",
    "app_launch_time",
    "app_location_load_time",
    "app_ping_time",
    "app_view_migration_popup",
    "app_proceed_migration",
    "app_credentials_not_found",
    "app_fail_fetch_account_info",
    "app_multiple_credentials_found",
    "app_view_email_signup",
    "app_skip_email_signup",
    "app_view_code_verification",
    "app_done_code_verification",
    "app_resend_code_verification",
    "app_view_payment_screen",
    "app_fail_store_plans_api",
    "app_fail_fetch_store_plans",
    "app_start_purchase",
    "app_cancel_purchase",
    "app_fail_purchase",
    "app_complete_purchase",
    "app_issue_account",
    "app_fail_issue_account",
    "app_start_restore",
    "app_complete_restore",
    "app_issue_account_restore",
    "app_fail_restore",
    "app_fail_restore_missing_credentials",
    "app_fail_restore_issue_account",
    "app_view_session_prompt",
    "app_rate_session",
    "app_feedback_session",
    "app_fail_feedback_session",
    "app_refer_a_friend",
    "app_store_rating",
    "app_view_troubleshoot",
    "app_start_troubleshoot",
    "app_complete_troubleshoot",
    "app_click_cta_troubleshoot",
    "app_cancel_troubleshoot",
    "app_toggle_iks",
    "app_manage_subscription",
    "app_recommended_location_response",
    "app_block_internet_iks",
    "app_resume_internet_iks",
    "app_fail_get_connected_location",
    "app_helpertool",
    "app_test_activation_time",
    "app_view_update_email",
    "app_update_email",
    "app_fail_update_email",
    "app_toggle_connect_to_fallback",
    "app_click_support_ticket",
    "app_done_kill_dedicatedip_session",
    "app_fail_kill_dedicatedip_session",
    "app_proceed_kill_dedicatedip_session",
    "app_view_kill_dedicatedip_session_popup",
    "app_addon_data_mismatch",
    "app_view_refer_a_friend",
    "app_click_refer_a_friend",
    "app_fail_refer_a_friend_invite",
    "app_view_firewall_policies",
    "app_fail_get_firewall_policies",
    "app_click_retry_firewall_policies",
    "app_view_connection_details",
    "app_set_theme",
    "app_click_addon",
    "app_receive_notification",
    "app_view_notification",
    "app_click_notification",
    "app_clear_notification",
    "app_clear_all_notifications",
    "app_view_notification_center",
    "app_view_connection_over_connection_popup",
    "app_accept_connection_over_connection_popup",
    "app_disable_already_connected_popup",
    "app_view_already_connected_popup",
    "app_open_push_notification",
    "app_click_addon_details",
    "app_view_switch_server_popup",
    "app_empty_nas_identifier",
    "app_cancel_switch_server_popup",
    "app_accept_switch_server_popup",
    "app_submit_request_location",
    "app_submit_request_location_comments",
    "app_click_recommended_location",
    "app_view_faqs",
    "app_toggle_ondemand_vpn",
    "app_add_ondemand_domain",
    "app_remove_ondemand_domain",
    "app_view_onboarding",
    "app_change_language",
    "app_click_signup",
    "app_hide_dock_icon",
    "app_click_filter",
    "app_filter_list",
    "app_view_promotional_offer_screen",
    "app_click_rate_us",
    "app_click_reddit",
    "app_click_live_chat_extension",
    "app_fail_ping",
    "app_fail_parse_dislike_reasons",
    "app_request_store_products",
    "app_fail_store_products",
    "app_receive_store_products",
    "app_view_intercom",
    "app_fail_load_locations",
    "app_click_login",
    "app_route_web_login",
    "app_return_web_login",
    "app_fail_fetch_user_details",
    "app_click_retry_fetch_user_details",
    "app_unpaid_popup_shown",
    "app_unpaid_popup_clicked",
    "app_logout",
    "app_view_loggedin_appleid",
    "app_view_missing_appleid",
    "app_click_login_appleid",
    "app_request_swap_token",
    "app_view_protocol_switch_reconnect_popup",
    "app_accept_protocol_switch_reconnect_popup",
    "app_click_switch_server",
    "app_view_settings_screen",
    "app_view_devices_screen",
    "app_view_profile_screen",
    "app_toggle_personalized_server",
    "app_change_protocol",
    "app_click_ideas_forum",
    "app_click_support_center",
    "app_click_clear_preferences",
    "app_clear_preferences",
    "app_view_location_screen",
    "app_view_invalid_deeplink_popup",
    "app_view_deeplink_popup",
    "app_detect_ip_mismatch",
    "app_view_support_screen",
    "app_click_beta_community",
    "app_click_slack_channel",
    "app_view_topbar",
    "app_click_topbar_primary_cta",
    "app_click_topbar_secondary_cta",
    "app_click_close_topbar",
    "app_click_troubleshoot_screen",
    "app_click_troubleshoot_reason",
    "app_install",
    "app_view_troubleshoot_app_error_screen",
};

// gmtime_r fills the caller's struct, where gmtime would return a buffer shared between threads.
std::tm utc(Clock::time_point time) {
    const std::time_t t = Clock::to_time_t(time);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

// Gives UTC text with three millisecond digits: 1,234 ms after the epoch becomes
// "1970-01-01T00:00:01.234Z".
std::string isoText(Clock::time_point time) {
    const std::tm parts = utc(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return text;
}

// The connection events are stamped through a "yyyy-MM-dd'T'" round trip in UTC. The pattern
// keeps the date only, so the stamp is the start of the current UTC day, not the instant; the
// analytics side receives it in this form, so it stays.
std::optional<double> startOfDayStamp(Clock::time_point now) {
    // For example, 15:30 UTC on the second day of 1970 becomes "1970-01-02T" and then 86400, the
    // seconds from the epoch to that midnight.
    const std::tm parts = utc(now);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    char tail = 0;
    // All four fields must be read, including the closing T. A five-digit year fails here, because
    // %4d stops after four digits and the next character is not a hyphen.
    if (std::sscanf(text, "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 4 || tail != 'T') {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m},
                                           std::chrono::day{d}};
    // Numbers that form no calendar date, such as day 0, are turned away before the conversion to
    // days, which needs a valid date.
    if (!date.ok()) {
        return std::nullopt;
    }
    const auto day = std::chrono::sys_days(date);
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count());
}

// By the name table these values are app_connected, app_disconnected, app_utc, app_connect,
// app_utb, app_ttc and app_cancelled. They are plain numbers, so inserting an event ahead of any
// of them in the enum means updating this list as well.
bool isConnectionEvent(EventTracker::Event event) {
    switch (static_cast<int>(event)) {
        case 1:
        case 2:
        case 10:
        case 11:
        case 12:
        case 18:
        case 24:
            return true;
        default:
            return false;
    }
}

// The client's own form: text and the plain JSON kinds pass, dates become text; raw data and
// numbers JSON cannot hold make the value unsendable.
std::optional<nlohmann::json> toClientValue(const nlohmann::json& value) {
    // Dates from user defaults are held as binary values, so binary is tried as a date before it
    // is refused as raw data.
    if (value.is_binary()) {
        if (auto date = platform::UserDefaults::asDate(value)) {
            return isoText(*date);
        }
        return std::nullopt;
    }
    // NaN and the infinities have no JSON form; integers need no such test.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return std::nullopt;
    }
    if (value.is_array() || value.is_object()) {
        // Starting from an explicit array or object keeps an empty container's type; a default
        // json value would be sent as null.
        nlohmann::json out = value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto converted = toClientValue(it.value());
            // One unsendable element rejects the whole container, at any depth: [1, NaN] yields
            // nothing, not [1].
            if (!converted) {
                return std::nullopt;
            }
            if (value.is_array()) {
                out.push_back(std::move(*converted));
            } else {
                out[it.key()] = std::move(*converted);
            }
        }
        return out;
    }
    return value;
}

}  // namespace

EventTracker::EventTracker(std::shared_ptr<EventTracking> analytics,
                           std::shared_ptr<platform::UserDefaults> defaults,
                           const std::string& releaseCode, const std::string& testGroup,
                           std::shared_ptr<const platform::Clock> clock)
    : analytics_(std::move(analytics)), defaults_(std::move(defaults)), clock_(std::move(clock)) {
    // The language is read once, at construction, with "en" when none is stored. Both analytics
    // and defaults are used right here, so neither may be null.
    const auto locale =
        defaults_->stringForKey(std::string(kPreferredLanguageCodeKey)).value_or("en");
    analytics_->setCommonProperties(
        {{"app_release_code", releaseCode}, {"test_group", testGroup}, {"locale", locale}});
}

std::string_view EventTracker::eventName(Event event) {
    // at() throws std::out_of_range for a value outside the table instead of reading past it.
    return kEventNames.at(static_cast<std::size_t>(event));
}

void EventTracker::track(Event event, const std::optional<nlohmann::json>& properties) {
    // Works on a copy, so the caller's properties stay as they were. Missing properties, or JSON
    // that is not an object, count as empty and the event is still sent.
    nlohmann::json map =
        properties && properties->is_object() ? *properties : nlohmann::json::object();

    if (isConnectionEvent(event)) {
        // The stamp replaces any "time" the caller passed. When none can be made the key is
        // removed, so a connection event carries either the start-of-day number or no time at all.
        if (auto stamp = startOfDayStamp(clock_->now())) {
            map["time"] = *stamp;
        } else {
            map.erase("time");
        }
    } else if (event == Event::appInstall) {
        // The install time is stored per user, under the user name followed by the suffix. With no
        // user name the key is the suffix alone, and with no stored date the current time is used.
        const std::string user = defaults_->stringForKey(std::string(kVpnUsernameKey)).value_or("");
        const auto installed = defaults_->dateForKey(user + std::string(kAppInstallTimeSuffix));
        // Stored as a date value, which toClientValue turns into ISO text, unlike the numeric
        // stamp of the connection events.
        map["time"] = platform::UserDefaults::dateValue(installed.value_or(clock_->now()));
    }

    // A known address is sent as "ip", replacing the caller's, and geolocation by the analytics
    // side is switched off; otherwise it is switched on. This is set again for each event, before
    // sending, since the stored address can change in between.
    const auto address = defaults_->stringForKey(std::string(kPublicIpAddressKey));
    if (!address || address->empty()) {
        analytics_->setAllowsIPGeolocation(true);
    } else {
        map["ip"] = *address;
        analytics_->setAllowsIPGeolocation(false);
    }

    nlohmann::json sendable = nlohmann::json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A value that cannot be sent costs only its own key: {"a": NaN, "b": 1} goes out as {"b":
        // 1}.
        if (auto value = toClientValue(it.value())) {
            sendable[it.key()] = std::move(*value);
        }
    }
    analytics_->send(std::string(eventName(event)), sendable);
}

// Sets the identity first, then the user's common properties. "test_group" is the same key the
// constructor sets, here with the caller's value; the release code and locale are not passed
// again.
void EventTracker::identify(const std::string& uuid, const std::string& username,
                            const std::string& testGroup) {
    analytics_->identify(uuid, true);
    analytics_->setCommonProperties({{"username", username}, {"test_group", testGroup}});
}

}  // namespace qox::core
