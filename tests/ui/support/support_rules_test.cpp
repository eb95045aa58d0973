#include "ui/support/support_rules.h"
#include "platform/user_defaults.h"
#include "ui/support/link_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qox::support {
namespace {

TEST(SupportRulesTest, TheSubmitButtonNeedsMoreThanBlanks) {
    struct Case {
        std::any value;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {std::any(), false},
        {std::any(5), false},
        {std::any(std::string()), false},
        {std::any(std::string(" \n\t\r\n ")), false},
        {std::any(std::string(" x ")), true},
        {std::any(std::string("\xF0\x9F\x98\x80")), true},
        {std::any("text"), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(supportButtonEnabled(cases[i].value), cases[i].enabled) << "case " << i;
}

TEST(SupportRulesTest, HelpEntriesAreTheFiveTags) {
    EXPECT_EQ(helpEntryFromTag(0), HelpEntry::SupportTicket);
    EXPECT_EQ(helpEntryFromTag(4), HelpEntry::LiveChat);
    EXPECT_EQ(helpEntryFromTag(5), std::nullopt);
    EXPECT_EQ(helpEntryFromTag(-1), std::nullopt);
}

TEST(SupportRulesTest, HelpAddressesEndWithTheAppearance) {
    const auto folder = std::filesystem::temp_directory_path() / "qox-support-rules-test";
    auto defaults = std::make_shared<platform::UserDefaults>((folder / "defaults.json").string());
    defaults->set(std::string(core::AppQueryItems::kPreferredLanguageCodeKey), "pl");
    bool dark = false;
    const core::AppQueryItems items("3.1.0 (77)", defaults, [&dark] { return dark; });
    // The app's items before "theme", as every decorated address carries them.
    const std::string decorated = items.appendingAppQueryItems("https://x.test").value();
    const auto from = decorated.find('?') + 1;
    const std::string app = decorated.substr(from, decorated.find("&theme=") - from);
    ASSERT_EQ(app.rfind("version=", 0), 0u);
    struct Case {
        std::string base;
        bool dark;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"https://w.test?mode=light", true,
         "https://w.test?mode=light&" + app + "&theme=dark&locale=pl&mode=dark"},
        {"https://w.test?mode=light", false,
         "https://w.test?mode=light&" + app + "&theme=light&locale=pl&mode=light"},
        {"https://help.test", false,
         "https://help.test?" + app + "&theme=light&locale=pl&mode=light"},
        {"https://s.test/answers#chat", true,
         "https://s.test/answers?" + app + "&theme=dark&locale=pl&mode=dark#chat"},
    };
    for (const auto& c : cases) {
        dark = c.dark;
        EXPECT_EQ(helpAddress(c.base, items, c.dark), c.address) << c.base;
    }
    std::filesystem::remove_all(folder);
}

TEST(SupportRulesTest, OnlyWebLinksLeaveThePage) {
    using D = NavigationDecision;
    struct Case {
        std::string url;
        bool clicked;
        D faq;
        D helpCentre;
    };
    const std::vector<Case> cases = {
        {"https://w.test/a", true, D::OpenInBrowser, D::Allow},
        {"HTTP://w.test/a", true, D::OpenInBrowser, D::Allow},
        {"file:///etc/hostname", true, D::Refuse, D::Refuse},
        {"mailto:support@qox.test", true, D::Refuse, D::Refuse},
        {"qoxvpn-test://open", true, D::Refuse, D::Refuse},
        {"javascript:alert(1)", true, D::Refuse, D::Refuse},
        {"", true, D::Allow, D::Allow},
        {"https://w.test/?mode=light", false, D::Allow, D::Allow},
        {"data:text/html,<p>", false, D::Allow, D::Allow},
        {"about:blank", false, D::Allow, D::Allow},
        {"file:///etc/hostname", false, D::Refuse, D::Refuse},
        {"qoxvpn-test://open", false, D::Refuse, D::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.clicked ? " clicked" : " loaded"));
        EXPECT_EQ(decideNavigation(WebPageKind::Faq, c.url, c.clicked), c.faq);
        EXPECT_EQ(decideNavigation(WebPageKind::HelpCentre, c.url, c.clicked), c.helpCentre);
    }
}

}  // namespace
}  // namespace qox::support
