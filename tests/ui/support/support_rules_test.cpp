/*
 * Checks when a support message counts as blank, which tags name a help entry, and how a help
 * address is put together. The blank rule is asked twice, through the button's std::any value and
 * directly on text. The address test builds real query items over temporary defaults and reads the
 * expected app items out of one decorated address, so its table spells out only what follows them.
 */
#include "ui/support/support_rules.h"
#include "platform/user_defaults.h"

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
    // A value that is not text leaves the button off, whether empty or an int. One visible
    // character is enough, even between invisible ones. The last row holds a const char* rather
    // than a std::string and must count as text too.
    const std::vector<Case> cases = {
        {std::any(), false},
        {std::any(5), false},
        {std::any(std::string()), false},
        {std::any(std::string(" \n\t\r\n ")), false},
        {std::any(std::string("\xE3\x80\x80\xE3\x80\x80")), false},  // ideographic spaces
        {std::any(std::string("\xC2\xA0\xE2\x80\xA8\xE2\x80\x83\x0B")), false},
        // Characters that show nothing: ZWSP, word joiner, BOM, U+180E, ZWJ, soft hyphen, RLO,
        // LRI, a control character.
        {std::any(std::string("\xE2\x80\x8B")), false},
        {std::any(std::string("\xE2\x81\xA0")), false},
        {std::any(std::string("\xEF\xBB\xBF")), false},
        {std::any(std::string("\xE1\xA0\x8E")), false},
        {std::any(std::string("\xE2\x80\x8B \xE2\x80\x8D\xC2\xAD\n\xE2\x80\xAE\xE2\x81\xA6\x01")),
         false},
        {std::any(std::string("\xE2\x80\x8Bx\xE2\x80\x8B")), true},
        {std::any(std::string("\xE3\x80\x80x")), true},
        {std::any(std::string(" x ")), true},
        {std::any(std::string("\xF0\x9F\x98\x80")), true},
        {std::any("text"), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(supportButtonEnabled(cases[i].value), cases[i].enabled) << "case " << i;
    // The send refuses what the button refuses.
    EXPECT_TRUE(isBlankMessage("\xE3\x80\x80 \n"));
    EXPECT_TRUE(isBlankMessage("\xEF\xBB\xBF\xE2\x81\xA0"));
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
    // The lambda captures dark by reference, so the loop below can change the appearance without
    // building the items again.
    const core::AppQueryItems items("3.1.0 (77)", defaults, [&dark] { return dark; });
    // The app's items before "theme", as every decorated address carries them.
    const std::string decorated = items.appendingAppQueryItems("https://x.test").value();
    // Takes the text between the question mark and "&theme=", whatever items the app puts there.
    const auto from = decorated.find('?') + 1;
    const std::string app = decorated.substr(from, decorated.find("&theme=") - from);
    ASSERT_EQ(app.rfind("version=", 0), 0u);
    struct Case {
        std::string base;
        bool dark;
        std::string address;
    };
    // A base with a query is extended with "&" and keeps its own mode, one without gets "?", and a
    // fragment such as #chat stays behind the query.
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
        // Both must agree: the items give theme, the argument gives the closing mode.
        dark = c.dark;
        EXPECT_EQ(helpAddress(c.base, items, c.dark), c.address) << c.base;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qox::support
