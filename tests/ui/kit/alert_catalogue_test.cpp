/*
 * Checks what the alert calls ask their presenter to show: the fixture's presenter collects the
 * specs in `shown`, and the tests read the newest through last(). The rows of a shared catalogue
 * are run one after another and compared with the expected values, and later their keys are looked
 * up in the English and Polish tables. The ticket alert has tests of its own for long, blank and
 * right-to-left numbers. The closing test takes the window away and reads the log instead.
 */
#include "alert_catalogue_table.h"
#include "core/string_table.h"
#include "kit_test_support.h"
#include "platform/log.h"
#include "ui/kit/popup_manager.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ustring.h>

#include <memory>

namespace qox::kit {
namespace {

using test::catalogue;
using test::KitFixture;
using test::kWindow;

TEST(AlertCatalogueTest, EveryAlertHasItsTextsStyleButtonsAndTarget) {
    const auto rows = catalogue();
    // The total is pinned because the loop below would pass just as well over a shorter catalogue.
    // Adding a row means raising this sum, now 47.
    EXPECT_EQ(rows.size(), 41u + 6u);
    KitFixture f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One fixture serves all rows, so `shown` keeps growing. Asserting exactly one more entry
        // keeps last() from handing this row the spec of the row before it.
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
    // A number of exactly the limit passes whole. The 10240 nines become limit - 1 nines plus the
    // ellipsis: as many characters as the limit, though more bytes, since the ellipsis takes three
    // in UTF-8.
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
    // A real number selects the key with the %@ slot again, so the choice is made anew on each
    // call.
    f.alert()->showTicketSubmitted("T-1");
    EXPECT_EQ(f.presenter->last().informative.value, "submit.ticket.popup.message %@");
}

// UTF-16, as the bidi algorithm counts.
std::u16string utf16(const std::string& text) {
    // One UTF-16 unit per UTF-8 byte is always enough: sequences of one to three bytes give one
    // unit, four bytes give two.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                  text.data(), static_cast<int32_t>(text.size()), &status);
    // Plain ASCII fills the buffer to its last unit, which ICU reports as a missing-terminator
    // warning; U_SUCCESS accepts warnings. A real failure yields an empty string.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Where each character of a left-to-right line is shown.
std::vector<int32_t> visualPlaces(const std::u16string& line) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    // The base direction is fixed to left-to-right, not taken from the first strong letter. ICU
    // keeps a pointer to the text, so `line` has to outlive the use of `bidi`.
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.data()),
                  static_cast<int32_t>(line.size()), UBIDI_LTR, nullptr, &status);
    std::vector<int32_t> places(line.size());
    ubidi_getLogicalMap(bidi.get(), places.data(), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return places;
}

// A ticket number with right-to-left letters in it cannot turn the sentence around it: every
// character of the sentence outside the number stays where it is written, in both languages.
TEST(AlertCatalogueTest, ATicketNumberCannotReorderItsSentence) {
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        KitFixture f;
        ASSERT_TRUE(f.localizer->setLanguage(language).ok());
        // Right-to-left letters stay in it; the override goes.
        f.alert()->showTicketSubmitted("QOX-\u202E\u05D0\u05D1-1234");
        const std::string format = f.localizer->string("submit.ticket.popup.message %@");
        const auto slot = format.find("%@");
        ASSERT_NE(slot, std::string::npos);
        const std::u16string before = utf16(format.substr(0, slot));
        const std::u16string after = utf16(format.substr(slot + 2));
        ASSERT_FALSE(after.empty());
        const std::u16string shown = utf16(f.presenter->last().informative.resolve(*f.localizer));
        // The number must add at least one unit; this also keeps the unsigned subtraction in the
        // loop from wrapping.
        ASSERT_GT(shown.size(), before.size() + after.size());
        const auto places = visualPlaces(shown);
        for (std::size_t at = 0; at < shown.size(); ++at) {
            // With 10 units before, 5 after and 30 in all, indexes 0 to 9 and 25 to 29 must map to
            // themselves, while 10 to 24, where the number stands, may move.
            const bool outsideTheNumber = at < before.size() || at >= shown.size() - after.size();
            if (outsideTheNumber) EXPECT_EQ(places[at], static_cast<int32_t>(at)) << at;
        }
    }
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
    // This sink writes into a local vector, so the previous one, which setSink() returns, has to
    // go back before `lines` ends.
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
    // The Polish prompt logs the first two lines, the English one the third and PopupManager the
    // last; showNoSubscription() leaves no line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Error: Could not find a window to present the language restart prompt.",
                         "User cancelled changing language to Polish.",
                         "Error: Could not find a window to present the language restart prompt.",
                         "[PopupManager] No valid window found to present alert"}));
}

}  // namespace
}  // namespace qox::kit
