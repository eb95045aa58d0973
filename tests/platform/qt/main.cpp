// Runs the tests inside a QCoreApplication whose event loop is the main queue.
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qox::platform::MainQueue::setBackend(std::make_shared<qox::platform::QtMainQueue>(&app));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    qox::platform::MainQueue::setBackend(nullptr);
    return result;
}
