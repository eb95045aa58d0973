#pragma once

#include "platform/deployment_config.h"
#include "platform/error.h"

#include <array>
#include <string>
#include <string_view>

namespace qox::core {

// Every web and store page the application can open, in the fixed order callers rely on.
enum class WebLink {
    SignIn,
    SignInDark,
    SupportAnswers,
    SocialX,
    SocialInstagram,
    WebsiteTagged,
    Blog,
    Pricing,
    Slack,
    MemberArea,
    AndroidTV,
    AppleTV,
    InviteFriend,
    Android,
    IOS,
    MacOS,
    Windows,
    Chrome,
    Firefox,
    Firestick,
    WhatIsAVPN,
    SupportCentre,
    Feedback,
    ForgotPassword,
    AutoLogin,
    TermsOfService,
    PrivacyPolicy,
    RefundPolicy,
    SocialReddit,
    WebsiteLight,
    Website,
    StoreSubscriptions,
    StoreBilling,
    StoreManageSubscriptions,
    Trustpilot,
    Renew,
    AppHome,
    Migrate,
    Tickets,
    InviteFriendTagged,
    Addons,
    PortForwarding,
    GetPortForwardingAddon,
    DedicatedIPDetails,
    PortForwardingDetails,
    PasswordManagerDetails,
    PasswordManagerWebApp,
    UpdatePaymentInfo,
    ContactUs,
    Renewal,
};

inline constexpr std::size_t kWebLinkCount = 50;
// Every case, in declaration order.
std::array<WebLink, kWebLinkCount> allWebLinks();
std::string_view webLinkName(WebLink link);

// The addresses of the WebLink cases over the deployment's hosts. No host lives in the
// source: each comes from the deployment configuration, and fromConfig() refuses a missing
// key or a value that would not form an address, naming the key, so the app reports it at
// start-up.
class WebLinks {
  public:
    static constexpr std::string_view kErrorDomain = "WebLinks";
    enum ErrorCode : long {
        kMissingKey = 1,
        kInvalidValue = 2,
    };

    // Hosts ("name" or "name:port"). The sign-in host is DeploymentConfig::kAuthHost.
    static constexpr std::string_view kWebHostKey = platform::DeploymentConfig::kWebHost;
    static constexpr std::string_view kSecondWebHostKey =
        platform::DeploymentConfig::kSecondWebHost;
    static constexpr std::string_view kSupportHostKey = platform::DeploymentConfig::kSupportHost;
    static constexpr std::string_view kAppsHostKey = platform::DeploymentConfig::kAppsHost;
    static constexpr std::string_view kStoreAppsHostKey =
        platform::DeploymentConfig::kStoreAppsHost;
    static constexpr std::string_view kStorePurchaseHostKey =
        platform::DeploymentConfig::kStorePurchaseHost;
    // Complete addresses.
    static constexpr std::string_view kSupportAnswersUrlKey =
        platform::DeploymentConfig::kSupportAnswersUrl;
    static constexpr std::string_view kSocialXUrlKey = platform::DeploymentConfig::kSocialXUrl;
    static constexpr std::string_view kSocialInstagramUrlKey =
        platform::DeploymentConfig::kSocialInstagramUrl;
    static constexpr std::string_view kSocialRedditUrlKey =
        platform::DeploymentConfig::kSocialRedditUrl;

    // The two locale slots of the sign-in templates, filled by the sign-in flow.
    static constexpr std::string_view kLocalePlaceholder = "%@";

    static Result<WebLinks> fromConfig(const platform::DeploymentConfig& config);

    // The page's text. The sign-in cases are templates holding kLocalePlaceholder twice;
    // Slack is the text "Slack", which is no address.
    std::string urlString(WebLink link) const;

  private:
    WebLinks() = default;

    std::string web_;  // "https://host", no trailing slash
    std::string secondWeb_;
    std::string support_;
    std::string signIn_;
    std::string appsHost_;
    std::string storeApps_;
    std::string storePurchase_;
    std::string supportAnswers_;
    std::string socialX_;
    std::string socialInstagram_;
    std::string socialReddit_;
};

}  // namespace qox::core
