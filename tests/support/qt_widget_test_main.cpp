// Runs widget tests inside a QApplication (offscreen, dark theme) whose event loop is the main
// queue, in a desktop session of the process's own.
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "private_session.h"
#include "ui/kit/theme.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
    std::optional<qox::testing::PrivateSession> session;
    if (qox::testing::PrivateSession::wanted(argc, argv)) session.emplace();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qox::platform::MainQueue::setBackend(std::make_shared<qox::platform::QtMainQueue>(&app));
    qox::kit::Theme::shared().applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef QOX_APP_OUTLIVES_TESTS
    // The app the tests started stays up, as in main(): its SDK threads may still answer and its
    // web pages are still open, so the process ends as main() ends it.
    std::fflush(nullptr);
    if (session) session->end();
    std::_Exit(result);
#endif
    qox::platform::MainQueue::setBackend(nullptr);
    return result;
}
