#include "alert_catalogue_table.h"
#include "core/string_table.h"
#include "kit_test_support.h"
#include "platform/log.h"
#include "ui/kit/popup_manager.h"

#include <gtest/gtest.h>

namespace qox::kit {
namespace {

using test::catalogue;
using test::KitFixture;
using test::kWindow;

TEST(AlertCatalogueTest, EveryAlertHasItsTextsStyleButtonsAndTarget) {
    const auto rows = catalogue();
    EXPECT_EQ(rows.size(), 41u + 6u);
    KitFixture f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = f.presenter->shown.size();
        row.show(f);
        ASSERT_EQ(f.presenter->shown.size(), before + 1);
        const AlertSpec& spec = f.presenter->last();
        EXPECT_EQ(spec.message.value, row.title);
        EXPECT_EQ(spec.informative.value, row.info);
        EXPECT_EQ(spec.style, row.style);
        EXPECT_EQ(spec.buttons, row.buttons);
        EXPECT_EQ(spec.target, row.target);
        EXPECT_EQ(spec.decliningButton, row.declining);
    }
}

TEST(AlertCatalogueTest, ALongTicketNumberIsElided) {
    KitFixture f;
    const std::string fits(Alert::kShownTicketNumberLength, '7');
    const std::string huge(10 * 1024, '9');
    struct Case {
        std::string number;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"4711", "4711"},
        {fits, fits},
        {huge, std::string(Alert::kShownTicketNumberLength - 1, '9') + "\u2026"},
    };
    for (const auto& c : cases) {
        f.alert()->showTicketSubmitted(c.number);
        EXPECT_EQ(f.presenter->last().informative.arguments, std::vector<std::string>{c.shown});
    }
}

// A ticket the provider gave no number (or only blanks) is confirmed without one, never with
// an empty gap where the number would stand.
TEST(AlertCatalogueTest, ATicketWithoutANumberGetsASentenceWithoutOne) {
    KitFixture f;
    for (const std::string number : {"", " ", "\xE2\x80\x8B"}) {
        f.alert()->showTicketSubmitted(number);
        EXPECT_EQ(f.presenter->last().informative.value,
                  "submit.ticket.popup.message.without.number");
        EXPECT_TRUE(f.presenter->last().informative.arguments.empty());
    }
    f.alert()->showTicketSubmitted("T-1");
    EXPECT_EQ(f.presenter->last().informative.value, "submit.ticket.popup.message %@");
}

TEST(AlertCatalogueTest, EveryKeyHasAnEnglishAndAPolishText) {
    const auto english = core::StringTable::load(std::string(QOX_RESOURCES_DIR) + "/en.lproj");
    const auto polish = core::StringTable::load(std::string(QOX_RESOURCES_DIR) + "/pl.lproj");
    ASSERT_TRUE(english.ok() && polish.ok());
    EXPECT_TRUE(english.value().problems().empty());
    EXPECT_TRUE(polish.value().problems().empty());
    KitFixture f;
    for (const auto& row : catalogue()) {
        row.show(f);
        const AlertSpec& spec = f.presenter->last();
        std::vector<std::string> keys = spec.shownButtons();
        if (!spec.message.literal) keys.push_back(spec.message.value);
        if (!spec.informative.literal && !spec.informative.empty()) {
            keys.push_back(spec.informative.value);
        }
        for (const auto& key : keys) {
            EXPECT_TRUE(english.value().lookup(key)) << row.name << ": en lacks " << key;
            EXPECT_TRUE(polish.value().lookup(key)) << row.name << ": pl lacks " << key;
        }
    }
}

TEST(AlertCatalogueTest, WithoutAWindowNothingIsShownAndLanguagePromptsLogTheirLines) {
    KitFixture f;
    f.presenter->hasWindow = false;
    std::vector<std::string> lines;
    auto previous =
        platform::Log::setSink([&lines](std::string_view line) { lines.emplace_back(line); });
    bool decided = false;
    f.alert()->confirmLanguageChangeToPolish(
        kWindow, [&decided](bool, const std::string&) { decided = true; });
    f.alert()->confirmLanguageChangeToEnglish(nullptr, {});
    f.alert()->showNoSubscription();
    PopupManager(f.presenter)
        .showFallbackWarningAlert([&decided] { decided = true; }, [&decided] { decided = true; });
    platform::Log::setSink(previous);
    EXPECT_TRUE(f.presenter->shown.empty());
    EXPECT_FALSE(decided);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Error: Could not find a window to present the language restart prompt.",
                         "User cancelled changing language to Polish.",
                         "Error: Could not find a window to present the language restart prompt.",
                         "[PopupManager] No valid window found to present alert"}));
}

}  // namespace
}  // namespace qox::kit
