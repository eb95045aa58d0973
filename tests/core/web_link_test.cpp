/*
 * Checks how a deployment's configuration turns into complete web addresses, and how such
 * addresses gain the query items that describe the app. The WebLinks tests build a configuration,
 * in some cases with keys changed, and pass it to fromConfig, which gives either the links or an
 * error. The AppQueryItemsTest tests work on address strings alone, decorating them and mostly
 * parsing the result back to compare it item by item. The preferences store and the dark flag
 * belong to the fixture, and a change to either shows in the next address decorated.
 */
#include "core/web_link.h"
#include "core/app_query_items.h"
#include "core/url_components.h"
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"

#include "../platform/temp_dir.h"
#include "../support/link_config.h"

#include <gtest/gtest.h>

namespace qox::core {
namespace {

using platform::DeploymentConfig;
using Item = UrlComponents::QueryItem;

using test_support::linkConfig;

TEST(WebLinks, EveryCaseFormsItsAddress) {
    auto links = WebLinks::fromConfig(DeploymentConfig(linkConfig()));
    ASSERT_TRUE(links.ok()) << links.error().localizedDescription;
    const std::string w = "https://www.example.test";
    // The %@ marks that two rows below add to this are expected as they stand: urlString hands out
    // the sign-in address with both locale values still unfilled.
    const std::string signIn =
        "https://auth.example.test/realms/QoxVPN/protocol/openid-connect/auth?client_id=apps"
        "&response_type=code&redirect_uri=b2bqoxvpn://apps.example.test/callback";
    const std::pair<WebLink, std::string> table[] = {
        {WebLink::SignIn, signIn + "&kc_locale=%@&ui_locales=%@"},
        {WebLink::SignInDark, signIn + "&mode=dark&kc_locale=%@&ui_locales=%@"},
        {WebLink::SupportAnswers, "https://answers.example.test/hc/en-us"},
        {WebLink::SocialX, "https://x.example.test/qox"},
        {WebLink::SocialInstagram, "https://instagram.example.test/qox"},
        {WebLink::WebsiteTagged, w + "?tag=0"},
        {WebLink::Blog, w + "/blog/"},
        {WebLink::Pricing, w + "/pricing/"},
        {WebLink::Slack, "Slack"},
        {WebLink::MemberArea, w + "?memberarea"},
        {WebLink::AndroidTV, w + "/android-tv"},
        {WebLink::AppleTV, w + "/apple-tv"},
        {WebLink::InviteFriend, w + "/invite-friend/"},
        {WebLink::Android, w + "/android"},
        {WebLink::IOS, w + "/ios"},
        {WebLink::MacOS, w + "/macos"},
        {WebLink::Windows, w + "/windows"},
        {WebLink::Chrome, w + "/chrome"},
        {WebLink::Firefox, w + "/firefox"},
        {WebLink::Firestick, w + "/firestick"},
        {WebLink::WhatIsAVPN, w + "/what-is-a-vpn/"},
        {WebLink::SupportCentre, "https://support.example.test"},
        {WebLink::Feedback, w + "/applinks/feedback"},
        {WebLink::ForgotPassword, w + "/applinks/forgotpassword"},
        {WebLink::AutoLogin, w + "/applinks/autologin"},
        {WebLink::TermsOfService, w + "/terms-of-services"},
        {WebLink::PrivacyPolicy, w + "/privacy-policy"},
        {WebLink::RefundPolicy, w + "/refund-policy"},
        {WebLink::SocialReddit, "https://reddit.example.test/r/qox"},
        {WebLink::WebsiteLight, w + "?mode=light"},
        {WebLink::Website, w},
        {WebLink::StoreSubscriptions, "itms-apps://store.example.test/account/subscriptions"},
        {WebLink::StoreBilling, "https://store.example.test/account/billing"},
        {WebLink::StoreManageSubscriptions,
         "https://buy.store.example.test/WebObjects/MZFinance.woa/wa/manageSubscriptions"},
        {WebLink::Trustpilot, w + "/applinks/trustpilot"},
        {WebLink::Renew, w + "/applinks/renew"},
        {WebLink::AppHome, w + "/applinks/home"},
        {WebLink::Migrate, w + "/applinks/migrate"},
        {WebLink::Tickets, w + "/applinks/tickets"},
        {WebLink::InviteFriendTagged, w + "/invite-friend/?tag=0"},
        {WebLink::Addons, w + "/applinks/addons"},
        {WebLink::PortForwarding, w + "/applinks/portforwarding"},
        {WebLink::GetPortForwardingAddon,
         "https://www.example2.test/applinks/get-port-forwarding-addon"},
        {WebLink::DedicatedIPDetails, w + "/applinks/addon-details?addon=dedicated-ip"},
        {WebLink::PortForwardingDetails, w + "/applinks/addon-details?addon=port-forwarding"},
        {WebLink::PasswordManagerDetails, w + "/applinks/addon-details?addon=pwm"},
        {WebLink::PasswordManagerWebApp, w + "/applinks/pwm-webapp"},
        {WebLink::UpdatePaymentInfo, w + "/applinks/update-payment-info"},
        {WebLink::ContactUs, w + "/us/en/about/contact-us"},
        {WebLink::Renewal, w + "/us/en/home/renewal"},
    };
    // A row count other than kWebLinkCount stops the build, which also keeps table[i] within
    // bounds in the loop.
    static_assert(std::size(table) == kWebLinkCount);
    const auto all = allWebLinks();
    for (std::size_t i = 0; i < kWebLinkCount; ++i) {
        // Rows must follow the order of allWebLinks, so repeating one row cannot hide a missing
        // one. Swapping Blog and Pricing, rows 6 and 7 counted from 0, would fail here twice
        // although both addresses were still right.
        EXPECT_EQ(table[i].first, all[i]) << "declaration order at " << i;
        EXPECT_EQ(links.value().urlString(table[i].first), table[i].second)
            << webLinkName(table[i].first);
    }
}

// Spoils one key at a time in a fresh copy of a configuration that otherwise works, so the error
// can only come from that key, and its message has to contain the key's name.
TEST(WebLinks, MissingOrUnusableValuesAreStartUpErrorsNamingTheKey) {
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"web_host", nullptr},
        {"auth_host", ""},
        {"support_host", "https://support.example.test"},  // a host, not an address
        {"apps_host", "apps example"},
        {"social_x_url", "ftp://x.example.test"},
        {"support_answers_url", "http://answers.example.test"},  // clear text off this machine
        {"support_answers_url", "http://127.evil.example/"},     // a name, not an address
    };
    for (const auto& [key, value] : cases) {
        auto config = linkConfig();
        // Null in the table marks a key to leave out: it is erased, not stored as null. The empty
        // auth_host covers a key that is present with nothing in it.
        if (value.is_null()) {
            config.erase(key);
        } else {
            config[key] = value;
        }
        auto links = WebLinks::fromConfig(DeploymentConfig(config));
        ASSERT_FALSE(links.ok()) << key;
        EXPECT_EQ(links.error().domain, "WebLinks");
        EXPECT_NE(links.error().localizedDescription.find(key), std::string::npos)
            << links.error().localizedDescription;
    }
}

// No server is started; the test ties the keys the writer produces to those fromConfig needs. A
// newly required key that the writer does not supply fails the last assertion, even if validate()
// accepts the configuration.
TEST(WebLinks, TheStandInProvidersDeploymentFormsEveryLink) {
    qox::provider::DeploymentConfigWriter writer;
    writer.port = 8443;
    auto secrets = qox::provider::ProviderSecrets::generate();
    ASSERT_TRUE(secrets.ok());
    DeploymentConfig config(writer.build(secrets.value()));
    ASSERT_TRUE(config.validate().ok()) << config.validate().error().localizedDescription;
    auto links = WebLinks::fromConfig(config);
    ASSERT_TRUE(links.ok()) << links.error().localizedDescription;
}

TEST(WebLinks, LoopbackHostsUsePlainHttpOnlyWhenTheDeploymentAsks) {
    auto config = linkConfig();
    config["web_host"] = "127.0.0.1:8443";
    config["auth_host"] = "localhost:9000";
    EXPECT_EQ(WebLinks::fromConfig(DeploymentConfig(config)).value().urlString(WebLink::Blog),
              "https://127.0.0.1:8443/blog/");
    config["scheme"] = "http";
    // Asking for http does not settle it for every host. This one only begins like a loopback
    // address, so a check on the prefix alone would send it in clear text; its link has to stay
    // https.
    config["support_host"] = "127.evil.example";
    auto links = WebLinks::fromConfig(DeploymentConfig(config));
    ASSERT_TRUE(links.ok());
    EXPECT_EQ(links.value().urlString(WebLink::Blog), "http://127.0.0.1:8443/blog/");
    // The 22 characters are 7 for the scheme, 9 for the host, 5 for the port and the slash; the
    // table test covers the rest.
    EXPECT_EQ(links.value().urlString(WebLink::SignIn).substr(0, 22), "http://localhost:9000/");
    EXPECT_EQ(links.value().urlString(WebLink::SupportCentre), "https://127.evil.example");
}

class AppQueryItemsTest : public ::testing::Test {
  protected:
    AppQueryItemsTest()
        : defaults_(std::make_shared<platform::UserDefaults>(dir_.str() + "/defaults.json")) {}

    // Makes a new decorator on each call. The lambda reads dark_ through this at the time it runs,
    // so the decorator must not outlive the fixture.
    AppQueryItems items() {
        return AppQueryItems("3.4.0 (57)", defaults_, [this] { return dark_; });
    }
    std::vector<Item> itemsOf(const std::string& url) {
        auto decorated = items().appendingAppQueryItems(url);
        EXPECT_TRUE(decorated.ok());
        return UrlComponents::parse(decorated.value()).value().queryItems();
    }

    // Has to stay above defaults_: members are initialised in this order and the store's path
    // comes from dir_. Destruction runs the other way, so the fixture lets go of the store first.
    platform::testing::TempDir dir_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    bool dark_ = false;
};

TEST_F(AppQueryItemsTest, AppendsSevenItemsInOrderAfterTheExistingOnes) {
    // With nothing stored and dark_ false, locale falls back to en and theme to light. The version
    // text is sent twice, also as utm_campaign.
    const std::vector<Item> seven = {
        {"version", "3.4.0 (57)"},
        {"platform", "mac"},
        {"utm_medium", "apps"},
        {"utm_source", "mac"},
        {"utm_campaign", "3.4.0 (57)"},
        {"theme", "light"},
        {"locale", "en"},
    };
    EXPECT_EQ(itemsOf("https://www.example.test"), seven);

    auto withLight = seven;
    withLight.insert(withLight.begin(), Item{"mode", "light"});
    EXPECT_EQ(itemsOf("https://www.example.test?mode=light"), withLight);

    // Compares the raw text, since parsing would hide these details: the items go in before the
    // fragment, and the space is escaped while the parentheses are not.
    auto decorated = items().appendingAppQueryItems("https://www.example.test/a?mode=light#top");
    EXPECT_EQ(decorated.value(),
              "https://www.example.test/a?mode=light&version=3.4.0%20(57)&platform=mac"
              "&utm_medium=apps&utm_source=mac&utm_campaign=3.4.0%20(57)&theme=light&locale=en"
              "#top");
}

TEST_F(AppQueryItemsTest, ExistingItemsStayEvenWithTheSameName) {
    auto items = itemsOf("https://www.example.test/?locale=de&theme");
    // 2 items already there and 7 appended make 9, so index 8 is the appended locale, added
    // although one was present.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], (Item{"locale", "de"}));
    EXPECT_EQ(items[1], (Item{"theme", std::nullopt}));
    EXPECT_EQ(items[8], (Item{"locale", "en"}));
}

TEST_F(AppQueryItemsTest, LocaleAndThemeFollowTheStoreAndTheAppearance) {
    const std::string key = "AppPreference.preferredLanguageCode";
    ASSERT_TRUE(defaults_->set(key, "pl").ok());
    dark_ = true;
    auto items = itemsOf("https://www.example.test");
    EXPECT_EQ(items[5], (Item{"theme", "dark"}));
    EXPECT_EQ(items[6], (Item{"locale", "pl"}));

    ASSERT_TRUE(defaults_->set(key, "").ok());  // empty is sent empty, not as "en"
    EXPECT_EQ(itemsOf("https://www.example.test")[6], (Item{"locale", ""}));

    // A value cannot add items of its own.
    ASSERT_TRUE(defaults_->set(key, "pl&admin=1").ok());
    // The ampersand has to be escaped inside the value. Written raw, it would split the text into
    // locale=pl and a separate admin=1, giving 8 items instead of 7.
    auto smuggled = itemsOf("https://www.example.test");
    ASSERT_EQ(smuggled.size(), 7u);
    EXPECT_EQ(smuggled[6], (Item{"locale", "pl&admin=1"}));
}

TEST_F(AppQueryItemsTest, AddressesThatDoNotParseAreErrors) {
    for (const std::string url :
         {"", "Slack", "https://", "https://a b.test", "https://x/%zz", "https://x/\xc5\x82"}) {
        EXPECT_FALSE(items().appendingAppQueryItems(url).ok()) << url;
    }
}

}  // namespace
}  // namespace qox::core
