/*
 * Builds the application's web addresses from the hosts and complete addresses of the deployment
 * configuration. Loading checks each configured value and stores it in a field of WebLinks; a
 * link's text is then put together from those fields each time it is asked for. Before loading
 * succeeds, it assembles the links once and parses them, so a bad combination fails there and not
 * when a page is opened. The first fault ends loading with an error that names the configuration
 * key or the link.
 */
#include "core/web_link.h"

#include "core/configuration_error.h"
#include "core/url_components.h"
#include "platform/loopback_host.h"

#include <cctype>

namespace qox::core {

namespace {

using platform::DeploymentConfig;

// Indexed by the numeric value of WebLink, so the order must follow the enumerators. An entry too
// many does not compile, but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, kWebLinkCount> kNames = {
    "SignIn",
    "SignInDark",
    "SupportAnswers",
    "SocialX",
    "SocialInstagram",
    "WebsiteTagged",
    "Blog",
    "Pricing",
    "Slack",
    "MemberArea",
    "AndroidTV",
    "AppleTV",
    "InviteFriend",
    "Android",
    "IOS",
    "MacOS",
    "Windows",
    "Chrome",
    "Firefox",
    "Firestick",
    "WhatIsAVPN",
    "SupportCentre",
    "Feedback",
    "ForgotPassword",
    "AutoLogin",
    "TermsOfService",
    "PrivacyPolicy",
    "RefundPolicy",
    "SocialReddit",
    "WebsiteLight",
    "Website",
    "StoreSubscriptions",
    "StoreBilling",
    "StoreManageSubscriptions",
    "Trustpilot",
    "Renew",
    "AppHome",
    "Migrate",
    "Tickets",
    "InviteFriendTagged",
    "Addons",
    "PortForwarding",
    "GetPortForwardingAddon",
    "DedicatedIPDetails",
    "PortForwardingDetails",
    "PasswordManagerDetails",
    "PasswordManagerWebApp",
    "UpdatePaymentInfo",
    "ContactUs",
    "Renewal",
};

Error missingKey(std::string_view key) {
    return configurationError(WebLinks::kErrorDomain, WebLinks::kMissingKey,
                              "configuration.error.deployment.missing.key", key);
}

// The key is usually a configuration key; the final check in fromConfig passes a link's name
// instead.
Error invalidValue(std::string_view key) {
    return configurationError(WebLinks::kErrorDomain, WebLinks::kInvalidValue,
                              "configuration.error.deployment.invalid.value", key);
}

// A bare host ("name" or "name:port") as the address "<scheme>://<host>". Plain http only when
// the deployment asks for it and the host is this machine, as for every other connection.
Result<std::string> hostAddress(const DeploymentConfig& config, std::string_view key,
                                std::string_view defaultScheme = "https") {
    // An empty value counts as missing, so it is reported as a missing key and not as an invalid
    // one.
    if (!config.has(key) || config.value(key).empty()) {
        return missingKey(key);
    }
    const std::string host = config.value(key);
    std::string scheme(defaultScheme);
    // Only the https default can be lowered to http. A call that asks for another scheme, such as
    // itms-apps, keeps it even for a loopback host.
    if (scheme == "https" && config.value(DeploymentConfig::kScheme) == "http" &&
        platform::isLoopbackHost(host)) {
        scheme = "http";
    }
    std::string address = scheme + "://" + host;
    auto parsed = UrlComponents::parse(address);
    // The authority must equal the whole configured text, which refuses anything beyond a host.
    // For example, "host.example/path" parses, but its authority is "host.example", so the value
    // is invalid.
    if (!parsed || parsed.value().authority() != host) {
        return invalidValue(key);
    }
    return address;
}

// Unlike hostAddress, this takes a value that already has its scheme and may have a path, and
// returns it unchanged once checked.
Result<std::string> completeAddress(const DeploymentConfig& config, std::string_view key) {
    if (!config.has(key) || config.value(key).empty()) {
        return missingKey(key);
    }
    std::string address = config.value(key);
    auto parsed = UrlComponents::parse(address);
    if (!parsed) {
        return invalidValue(key);
    }
    const auto& scheme = parsed.value().scheme();
    // Plain http is accepted for a loopback authority alone, here without consulting the
    // configured scheme.
    const bool local = scheme == "http" && platform::isLoopbackHost(parsed.value().authority());
    if (scheme != "https" && !local) {
        return invalidValue(key);
    }
    return address;
}

std::string stripScheme(const std::string& address) {
    return address.substr(address.find("://") + 3);
}

}  // namespace

// Relies on the enumerators running from 0 without gaps up to kWebLinkCount - 1.
std::array<WebLink, kWebLinkCount> allWebLinks() {
    std::array<WebLink, kWebLinkCount> links{};
    for (std::size_t i = 0; i < kWebLinkCount; ++i) {
        links[i] = static_cast<WebLink>(i);
    }
    return links;
}

std::string_view webLinkName(WebLink link) {
    // at() throws std::out_of_range for a value outside the table.
    return kNames.at(static_cast<std::size_t>(link));
}

Result<WebLinks> WebLinks::fromConfig(const DeploymentConfig& config) {
    WebLinks links;
    // Pairs each key with the field it fills. The pointers lead into the local `links`, which is
    // returned only after every step has succeeded.
    const std::pair<std::string_view, std::string*> hosts[] = {
        {kWebHostKey, &links.web_},         {kSecondWebHostKey, &links.secondWeb_},
        {kSupportHostKey, &links.support_}, {DeploymentConfig::kAuthHost, &links.signIn_},
        {kAppsHostKey, &links.appsHost_},   {kStorePurchaseHostKey, &links.storePurchase_},
    };
    for (const auto& [key, field] : hosts) {
        auto address = hostAddress(config, key);
        if (!address) {
            return address.error();
        }
        *field = std::move(address).value();
    }
    // The redirect address carries the bare host; the store page opens the store application.
    links.appsHost_ = stripScheme(links.appsHost_);
    // Checked under the store application's scheme, which also keeps the http exception for
    // loopback hosts from applying.
    auto storeApps = hostAddress(config, kStoreAppsHostKey, "itms-apps");
    if (!storeApps) {
        return storeApps.error();
    }
    links.storeApps_ = stripScheme(storeApps.value());

    const std::pair<std::string_view, std::string*> complete[] = {
        {kSupportAnswersUrlKey, &links.supportAnswers_},
        {kSocialXUrlKey, &links.socialX_},
        {kSocialInstagramUrlKey, &links.socialInstagram_},
        {kSocialRedditUrlKey, &links.socialReddit_},
    };
    for (const auto& [key, field] : complete) {
        auto address = completeAddress(config, key);
        if (!address) {
            return address.error();
        }
        *field = std::move(address).value();
    }

    // Every page but Slack must parse, the sign-in templates once their slots are filled.
    for (const WebLink link : allWebLinks()) {
        // Its text is the plain word "Slack", not an address.
        if (link == WebLink::Slack) {
            continue;
        }
        // The slots are filled in a local copy only; urlString goes on returning the sign-in links
        // with their placeholders. Each pass replaces the first one left, so both locale
        // parameters get "en".
        std::string address = links.urlString(link);
        for (auto at = address.find(kLocalePlaceholder); at != std::string::npos;
             at = address.find(kLocalePlaceholder)) {
            address.replace(at, kLocalePlaceholder.size(), "en");
        }
        if (!UrlComponents::parse(address)) {
            // Names the link, since its address can combine several configured values that each
            // passed their own check.
            return invalidValue(webLinkName(link));
        }
    }
    return links;
}

// Needs the fields as fromConfig fills them: web_, secondWeb_, support_, signIn_ and
// storePurchase_ start with a scheme, while appsHost_ and storeApps_ are bare hosts.
std::string WebLinks::urlString(WebLink link) const {
    const std::string redirect = "b2bqoxvpn://" + appsHost_ + "/callback";
    // Already holds a query, so whatever is appended to it must begin with "&".
    const std::string signIn = signIn_ +
                               "/realms/QoxVPN/protocol/openid-connect/auth"
                               "?client_id=apps&response_type=code&redirect_uri=" +
                               redirect;
    // Both slots are returned unfilled; the address is usable only after a locale has replaced
    // them.
    const std::string locales = "&kc_locale=%@&ui_locales=%@";

    // There is no default case, so a compiler that checks switches over enumerations can point out
    // an enumerator without an address.
    switch (link) {
        case WebLink::SignIn:
            return signIn + locales;
        case WebLink::SignInDark:
            return signIn + "&mode=dark" + locales;
        case WebLink::SupportAnswers:
            return supportAnswers_;
        case WebLink::SocialX:
            return socialX_;
        case WebLink::SocialInstagram:
            return socialInstagram_;
        case WebLink::WebsiteTagged:
            // hostAddress admits no path, so web_ has no trailing slash: a query follows the host
            // directly, and paths bring their own "/".
            return web_ + "?tag=0";
        case WebLink::Blog:
            return web_ + "/blog/";
        case WebLink::Pricing:
            return web_ + "/pricing/";
        case WebLink::Slack:
            return "Slack";
        case WebLink::MemberArea:
            return web_ + "?memberarea";
        case WebLink::AndroidTV:
            return web_ + "/android-tv";
        case WebLink::AppleTV:
            return web_ + "/apple-tv";
        case WebLink::InviteFriend:
            return web_ + "/invite-friend/";
        case WebLink::Android:
            return web_ + "/android";
        case WebLink::IOS:
            return web_ + "/ios";
        case WebLink::MacOS:
            return web_ + "/macos";
        case WebLink::Windows:
            return web_ + "/windows";
        case WebLink::Chrome:
            return web_ + "/chrome";
        case WebLink::Firefox:
            return web_ + "/firefox";
        case WebLink::Firestick:
            return web_ + "/firestick";
        case WebLink::WhatIsAVPN:
            return web_ + "/what-is-a-vpn/";
        case WebLink::SupportCentre:
            return support_;
        case WebLink::Feedback:
            return web_ + "/applinks/feedback";
        case WebLink::ForgotPassword:
            return web_ + "/applinks/forgotpassword";
        case WebLink::AutoLogin:
            return web_ + "/applinks/autologin";
        case WebLink::TermsOfService:
            return web_ + "/terms-of-services";
        case WebLink::PrivacyPolicy:
            return web_ + "/privacy-policy";
        case WebLink::RefundPolicy:
            return web_ + "/refund-policy";
        case WebLink::SocialReddit:
            return socialReddit_;
        case WebLink::WebsiteLight:
            return web_ + "?mode=light";
        case WebLink::Website:
            return web_;
        case WebLink::StoreSubscriptions:
            return "itms-apps://" + storeApps_ + "/account/subscriptions";
        case WebLink::StoreBilling:
            // Stays https even where the other hosts were lowered to http, because the scheme is
            // fixed here.
            return "https://" + storeApps_ + "/account/billing";
        case WebLink::StoreManageSubscriptions:
            // This host was stored with its scheme, unlike storeApps_, so none is added.
            return storePurchase_ + "/WebObjects/MZFinance.woa/wa/manageSubscriptions";
        case WebLink::Trustpilot:
            return web_ + "/applinks/trustpilot";
        case WebLink::Renew:
            return web_ + "/applinks/renew";
        case WebLink::AppHome:
            return web_ + "/applinks/home";
        case WebLink::Migrate:
            return web_ + "/applinks/migrate";
        case WebLink::Tickets:
            return web_ + "/applinks/tickets";
        case WebLink::InviteFriendTagged:
            return web_ + "/invite-friend/?tag=0";
        case WebLink::Addons:
            return web_ + "/applinks/addons";
        case WebLink::PortForwarding:
            return web_ + "/applinks/portforwarding";
        case WebLink::GetPortForwardingAddon:
            // The one link built on the second web host.
            return secondWeb_ + "/applinks/get-port-forwarding-addon";
        case WebLink::DedicatedIPDetails:
            return web_ + "/applinks/addon-details?addon=dedicated-ip";
        case WebLink::PortForwardingDetails:
            return web_ + "/applinks/addon-details?addon=port-forwarding";
        case WebLink::PasswordManagerDetails:
            return web_ + "/applinks/addon-details?addon=pwm";
        case WebLink::PasswordManagerWebApp:
            return web_ + "/applinks/pwm-webapp";
        case WebLink::UpdatePaymentInfo:
            return web_ + "/applinks/update-payment-info";
        case WebLink::ContactUs:
            return web_ + "/us/en/about/contact-us";
        case WebLink::Renewal:
            return web_ + "/us/en/home/renewal";
    }
    // Reached only when `link` holds a value that is none of the enumerators.
    return {};
}

}  // namespace qox::core
