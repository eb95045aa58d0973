// Runs the tests inside a QGuiApplication (offscreen) whose event loop is the main queue, in a
// desktop session of the process's own.
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "private_session.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
    std::optional<qox::testing::PrivateSession> session;
    if (qox::testing::PrivateSession::wanted(argc, argv)) session.emplace();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    qox::platform::MainQueue::setBackend(std::make_shared<qox::platform::QtMainQueue>(&app));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    qox::platform::MainQueue::setBackend(nullptr);
    return result;
}
