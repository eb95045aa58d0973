// The settings tests' main. The language relaunch starts this very executable again with an
// argument list: such a start only writes its arguments where the test asked, and ends.
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "private_session.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/theme.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != qox::kit::Relauncher::kRelaunchedArgument) continue;
        if (const char* record = std::getenv("QOX_TEST_RELAUNCH_RECORD")) {
            // Written aside and renamed, so the waiting test never reads it half-written.
            const std::string partial = std::string(record) + ".partial";
            {
                std::ofstream out(partial);
                for (int j = 1; j < argc; ++j) out << argv[j] << "\n";
            }
            std::rename(partial.c_str(), record);
        }
        return 0;
    }
    std::optional<qox::testing::PrivateSession> session;
    if (qox::testing::PrivateSession::wanted(argc, argv)) session.emplace();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qox::platform::MainQueue::setBackend(std::make_shared<qox::platform::QtMainQueue>(&app));
    qox::kit::Theme::shared().applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The app the tests started stays up, as in main(): its SDK threads may still answer and its
    // web pages are still open, so the process ends as main() ends it.
    std::fflush(nullptr);
    if (session) session->end();
    std::_Exit(result);
}
