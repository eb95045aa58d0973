/*
 * Checks how an alert's description becomes what the user sees, and when two alerts count as the
 * same. Placeholder filling and text lookup are tested on their own first, then the button
 * fallback, then sameKindAs, which honours that fallback: an alert without buttons matches one
 * that has just "ok". The tests share no state, and the lookup test reads the bundle in
 * QOX_RESOURCES_DIR.
 */
#include "ui/kit/alert_spec.h"

#include "platform/bundle.h"

#include <gtest/gtest.h>

#include <functional>

namespace qox::kit {
namespace {

// The number of arguments need not match: "%@ and %@" with one argument gives "a and %@", and the
// argument for "none" is dropped. Inserted text is not scanned again, so an argument "%@ %d" comes
// out as it is.
TEST(AlertSpecTest, PlaceholdersAreFilledInOrderAsPlainText) {
    const struct {
        std::string format;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"Ticket %@ sent", {"42"}, "Ticket 42 sent"},
        {"%@ and %@", {"a"}, "a and %@"},
        {"none", {"x"}, "none"},
        {"%@", {"%@ %d"}, "%@ %d"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(fillPlaceholders(item.format, item.arguments), item.expected) << item.format;
    }
}

TEST(AlertSpecTest, TextsResolveThroughTheLocalizerOrStandAsGiven) {
    core::Localizer localizer(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    EXPECT_EQ(AlertText::plain("alert.title.error").resolve(localizer), "alert.title.error");
    // An unknown key comes back as itself, just like plain text, so only app.name below, which
    // turns into QoxVPN, proves that a lookup takes place.
    EXPECT_EQ(AlertText::key("no.such.key.anywhere").resolve(localizer), "no.such.key.anywhere");
    EXPECT_EQ(AlertText::key("app.name").resolve(localizer), "QoxVPN");
    EXPECT_EQ(AlertText{}.resolve(localizer), "");
}

TEST(AlertSpecTest, AnAlertWithoutButtonsShowsOneOk) {
    AlertSpec spec;
    EXPECT_EQ(spec.shownButtons(), std::vector<std::string>{"ok"});
    spec.buttons = {"yes", "no"};
    EXPECT_EQ(spec.shownButtons(), (std::vector<std::string>{"yes", "no"}));
}

// Alerts of one kind ask the same: the same named sheet, or the same texts, buttons and style
// without a view of their own (a view shows what the texts do not say).
TEST(AlertSpecTest, AlertsOfAKindAskTheSame) {
    const AlertSpec question =
        AlertSpec::make("logout.connected.alert.title",
                        AlertText::key("logout.connected.alert.message"), {"yes", "no"});
    // Works on a copy, so one case's change never leaks into the next and a wrong result points at
    // the field that was changed.
    const auto changed = [&question](const std::function<void(AlertSpec&)>& change) {
        AlertSpec other = question;
        change(other);
        return other;
    };
    const struct {
        const char* name;
        AlertSpec other;
        bool same;
    } cases[] = {
        {"the same", question, true},
        {"another window's target",
         changed([](AlertSpec& s) { s.target = AlertTarget::ActiveWindow; }), true},
        {"another title", changed([](AlertSpec& s) { s.message = AlertText::key("caution"); }),
         false},
        {"another argument",
         changed([](AlertSpec& s) { s.informative = AlertText::key(s.informative.value, {"x"}); }),
         false},
        {"the text itself", changed([](AlertSpec& s) { s.message.literal = true; }), false},
        {"another button", changed([](AlertSpec& s) {
             s.buttons = {"yes", "cancel"};
         }),
         false},
        {"another style", changed([](AlertSpec& s) { s.style = AlertStyle::Critical; }), false},
        {"a view", changed([](AlertSpec& s) { s.accessory = std::any(1); }), false},
        {"a name", changed([](AlertSpec& s) { s.sheetId = "quit"; }), false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(question.sameKindAs(item.other), item.same) << item.name;
        // The answer must not depend on which alert is asked.
        EXPECT_EQ(item.other.sameKindAs(question), item.same) << item.name;
    }
    AlertSpec countdown = question;
    countdown.accessory = std::any(1);
    countdown.sheetId = "countdown";
    AlertSpec again = countdown;
    // A view on one side is enough to tell unnamed alerts apart, so a match here can only come
    // from the shared sheet name.
    again.accessory = std::any(2);
    EXPECT_TRUE(countdown.sameKindAs(again)) << "named sheets compare by their names";
    AlertSpec bare;
    AlertSpec ok;
    ok.buttons = {"ok"};
    EXPECT_TRUE(bare.sameKindAs(ok)) << "no button is the default \"ok\"";
}

}  // namespace
}  // namespace qox::kit
