#include "ui/kit/alert_spec.h"

#include "platform/bundle.h"

#include <gtest/gtest.h>

namespace qox::kit {
namespace {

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

}  // namespace
}  // namespace qox::kit
