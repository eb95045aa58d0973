/*
 * Shows two connection messages through a fake notifier, with Polish as the shared language, and
 * checks that the second replaces the first, that the title stays the same and that a notifier
 * failure reaches the caller.
 */
#include "core/connection_notifier.h"
#include "core/localizer.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace qox::core {
namespace {

TEST(ConnectionNotifier, EachNotificationReplacesTheLastAndKeepsTheProductTitle) {
    auto localizer = std::make_shared<Localizer>(platform::Bundle::main());
    ASSERT_TRUE(localizer->setLanguage("pl").ok());
    Localizer::setShared(localizer);

    platform::FakeLocalNotifier notifier;
    ConnectionNotifier connection(notifier);
    ASSERT_TRUE(connection.showConnectionNotification("Połączono").ok());
    ASSERT_TRUE(connection.showConnectionNotification("Rozłączono").ok());
    // The shared localizer outlives this test unless it is cleared, and would then set the
    // language for later ones.
    Localizer::setShared(nullptr);

    ASSERT_TRUE(notifier.shown());
    EXPECT_EQ(notifier.shown()->title, "QoxVPN");
    EXPECT_EQ(notifier.shown()->body, "Rozłączono");

    notifier.failure = Error{"LocalNotifier", 1, "no notification server"};
    EXPECT_FALSE(connection.showConnectionNotification("x").ok());
}

}  // namespace
}  // namespace qox::core
