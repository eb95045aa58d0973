#pragma once

#include "core/event_tracking.h"
#include "platform/clock.h"
#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qox::core {

// Every product-analytics event goes through here: the event is named by its one-byte tag,
// gets the properties that all or some events carry, and goes to the shared analytics client.
// A tracker holds only its references, so many may exist at once over the same client.
class EventTracker {
  public:
    // The numbering is fixed: other code and the analytics service name events by tag.
    enum class Event : std::uint8_t {
        appLaunched = 0,
        appConnected = 1,
        appDisconnected = 2,
        appLoginFailed = 3,
        appCitiesViewed = 4,
        appExpiryPopupShown = 5,
        appExpiryRenewClicked = 6,
        appViewGracePeriodPopup = 7,
        appClickGracePeriodPopup = 8,
        appLoggedIn = 9,
        appUtc = 10,
        appConnect = 11,
        appUtb = 12,
        appRouteMemberArea = 13,
        appViewExpiryMessage = 14,
        appViewLiveChatPopup = 15,
        appRouteLiveChat = 16,
        appUpdated = 17,
        appTtc = 18,
        appUpdateAvailable = 19,
        appUpdateStart = 20,
        appUpdateIgnored = 21,
        appSubmitFeedback = 22,
        appMarkFavorite = 23,
        appCancelled = 24,
        appApiResponseTime = 25,
        appApiFailure = 26,
        appLaunchTime = 27,
        appLocationLoadTime = 28,
        appPingTime = 29,
        appViewMigrationPopup = 30,
        appProceedMigration = 31,
        appCredentialsNotFound = 32,
        appFailFetchAccountInfo = 33,
        appMultipleCredentialsFound = 34,
        appViewEmailSignup = 35,
        appSkipEmailSignup = 36,
        appViewCodeVerification = 37,
        appDoneCodeVerification = 38,
        appResendCodeVerification = 39,
        appViewPaymentScreen = 40,
        appFailStorePlansApi = 41,
        appFailFetchStorePlans = 42,
        appStartPurchase = 43,
        appCancelPurchase = 44,
        appFailPurchase = 45,
        appCompletePurchase = 46,
        appIssueAccount = 47,
        appFailIssueAccount = 48,
        appStartRestore = 49,
        appCompleteRestore = 50,
        appIssueAccountRestore = 51,
        appFailRestore = 52,
        appFailRestoreMissingCredentials = 53,
        appFailRestoreIssueAccount = 54,
        appViewSessionPrompt = 55,
        appRateSession = 56,
        appFeedbackSession = 57,
        appFailFeedbackSession = 58,
        appReferAFriend = 59,
        appStoreRating = 60,
        appViewTroubleshoot = 61,
        appStartTroubleshoot = 62,
        appCompleteTroubleshoot = 63,
        appClickCtaTroubleshoot = 64,
        appCancelTroubleshoot = 65,
        appToggleIks = 66,
        appManageSubscription = 67,
        appRecommendedLocationResponse = 68,
        appBlockInternetIks = 69,
        appResumeInternetIks = 70,
        appFailGetConnectedLocation = 71,
        appHelpertool = 72,
        appTestActivationTime = 73,
        appViewUpdateEmail = 74,
        appUpdateEmail = 75,
        appFailUpdateEmail = 76,
        appToggleConnectToFallback = 77,
        appClickSupportTicket = 78,
        appDoneKillDedicatedipSession = 79,
        appFailKillDedicatedipSession = 80,
        appProceedKillDedicatedipSession = 81,
        appViewKillDedicatedipSessionPopup = 82,
        appAddonDataMismatch = 83,
        appViewReferAFriend = 84,
        appClickReferAFriend = 85,
        appFailReferAFriendInvite = 86,
        appViewFirewallPolicies = 87,
        appFailGetFirewallPolicies = 88,
        appClickRetryFirewallPolicies = 89,
        appViewConnectionDetails = 90,
        appSetTheme = 91,
        appClickAddon = 92,
        appReceiveNotification = 93,
        appViewNotification = 94,
        appClickNotification = 95,
        appClearNotification = 96,
        appClearAllNotifications = 97,
        appViewNotificationCenter = 98,
        appViewConnectionOverConnectionPopup = 99,
        appAcceptConnectionOverConnectionPopup = 100,
        appDisableAlreadyConnectedPopup = 101,
        appViewAlreadyConnectedPopup = 102,
        appOpenPushNotification = 103,
        appClickAddonDetails = 104,
        appViewSwitchServerPopup = 105,
        appEmptyNasIdentifier = 106,
        appCancelSwitchServerPopup = 107,
        appAcceptSwitchServerPopup = 108,
        appSubmitRequestLocation = 109,
        appSubmitRequestLocationComments = 110,
        appClickRecommendedLocation = 111,
        appViewFaqs = 112,
        appToggleOndemandVpn = 113,
        appAddOndemandDomain = 114,
        appRemoveOndemandDomain = 115,
        appViewOnboarding = 116,
        appChangeLanguage = 117,
        appClickSignup = 118,
        appHideDockIcon = 119,
        appClickFilter = 120,
        appFilterList = 121,
        appViewPromotionalOfferScreen = 122,
        appClickRateUs = 123,
        appClickReddit = 124,
        appClickLiveChatExtension = 125,
        appFailPing = 126,
        appFailParseDislikeReasons = 127,
        appRequestStoreProducts = 128,
        appFailStoreProducts = 129,
        appReceiveStoreProducts = 130,
        appViewIntercom = 131,
        appFailLoadLocations = 132,
        appClickLogin = 133,
        appRouteWebLogin = 134,
        appReturnWebLogin = 135,
        appFailFetchUserDetails = 136,
        appClickRetryFetchUserDetails = 137,
        appUnpaidPopupShown = 138,
        appUnpaidPopupClicked = 139,
        appLogout = 140,
        appViewLoggedinAppleid = 141,
        appViewMissingAppleid = 142,
        appClickLoginAppleid = 143,
        appRequestSwapToken = 144,
        appViewProtocolSwitchReconnectPopup = 145,
        appAcceptProtocolSwitchReconnectPopup = 146,
        appClickSwitchServer = 147,
        appViewSettingsScreen = 148,
        appViewDevicesScreen = 149,
        appViewProfileScreen = 150,
        appTogglePersonalizedServer = 151,
        appChangeProtocol = 152,
        appClickIdeasForum = 153,
        appClickSupportCenter = 154,
        appClickClearPreferences = 155,
        appClearPreferences = 156,
        appViewLocationScreen = 157,
        appViewInvalidDeeplinkPopup = 158,
        appViewDeeplinkPopup = 159,
        appDetectIpMismatch = 160,
        appViewSupportScreen = 161,
        appClickBetaCommunity = 162,
        appClickSlackChannel = 163,
        appViewTopbar = 164,
        appClickTopbarPrimaryCta = 165,
        appClickTopbarSecondaryCta = 166,
        appClickCloseTopbar = 167,
        appClickTroubleshootScreen = 168,
        appClickTroubleshootReason = 169,
        appInstall = 170,
        appViewTroubleshootAppErrorScreen = 171,
    };
    static constexpr std::size_t kEventCount = 172;

    static constexpr std::string_view kPreferredLanguageCodeKey =
        "AppPreference.preferredLanguageCode";
    static constexpr std::string_view kPublicIpAddressKey = "AppPreference.publicIpAddress";
    static constexpr std::string_view kVpnUsernameKey = "UserPreferences.vpnUsername";
    static constexpr std::string_view kAppInstallTimeSuffix = ".appInstallTime";

    // Registers the common properties "app_release_code", "test_group" (the raw test group,
    // "GroupA" or "GroupB") and "locale" (the stored language, "en" when none is stored).
    // `defaults` is the store the app preferences live in.
    EventTracker(std::shared_ptr<EventTracking> analytics,
                 std::shared_ptr<platform::UserDefaults> defaults, const std::string& releaseCode,
                 const std::string& testGroup, std::shared_ptr<const platform::Clock> clock);
    virtual ~EventTracker() = default;

    static std::string_view eventName(Event event);

    // `properties` is a JSON object; a date is a UserDefaults::dateValue(). Adds "time" for the
    // connection events (today's 00:00 UTC, replacing the caller's) and "app_install", and "ip"
    // when a public address is stored. Values the client cannot carry (raw data, non-finite
    // numbers) are dropped; dates go as ISO 8601 UTC text.
    virtual void track(Event event, const std::optional<nlohmann::json>& properties = {});
    // Ties later events to the account and registers its user name and test group.
    virtual void identify(const std::string& uuid, const std::string& username,
                          const std::string& testGroup);

    EventTracking& analyticsClient() const { return *analytics_; }

  private:
    std::shared_ptr<EventTracking> analytics_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace qox::core
