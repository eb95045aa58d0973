/*
 * Checks that a ThemeNotifier posts the current appearance when it is made, posts again when the
 * value really changes and stops once it is destroyed, all on a notification center local to the
 * test.
 */
#include "ui/kit/theme_notifier.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace qox::kit {
namespace {

TEST(ThemeNotifierTest, PostsOnceWhenMadeThenOncePerChange) {
    platform::NotificationCenter center;
    platform::Observable<std::string> appearance("dark");
    std::vector<std::string> posted;
    // Registered before the notifier exists, or the post made during its construction would be
    // missed.
    auto recorder = center.addScopedObserver(
        ThemeNotifier::kThemeDidChangeNotification, [&posted](const platform::Notification& note) {
            posted.push_back(std::any_cast<std::string>(note.object));
        });

    auto notifier = std::make_unique<ThemeNotifier>(appearance, center);
    EXPECT_EQ(posted, std::vector<std::string>{"dark"});
    EXPECT_STREQ(notifier->themeDidChangeNotification(), "ThemeDidChangeNotification");

    appearance.set("dark");  // no change, no post
    appearance.set("light");
    appearance.set("dark");
    EXPECT_EQ(posted, (std::vector<std::string>{"dark", "light", "dark"}));

    // Destroying the notifier ends its observation, so the change after it adds no fourth post.
    notifier.reset();
    appearance.set("light");
    EXPECT_EQ(posted.size(), 3u);
}

}  // namespace
}  // namespace qox::kit
