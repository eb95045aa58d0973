#include "app/deployment_check.h"
#include "app/main_window.h"
#include "core/preserved_preferences.h"
#include "platform/bundle.h"
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_workspace.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// SIGTERM and SIGINT are turned into a byte on a socket pair, so the quit happens in the event
// loop rather than inside the signal handler.
int signalSockets[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, sizeof byte);
}

bool installTerminationHandlers(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
        char byte = 0;
        [[maybe_unused]] auto read = ::read(signalSockets[1], &byte, sizeof byte);
        std::puts("[AppDelegate] Termination signal received, quitting.");
        application.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The helper trusts this process for its signed code: no other process of the same user
    // may attach to it (ptrace) or read its memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QoxVPN"));
    QApplication::setOrganizationName(QStringLiteral("QoxVPN"));
    QApplication::setQuitOnLastWindowClosed(true);

    qox::platform::MainQueue::setBackend(
        std::make_shared<qox::platform::QtMainQueue>(&application));
    if (!installTerminationHandlers(application)) {
        std::puts("[AppDelegate] Could not install termination handlers.");
    }
    qox::kit::Theme::shared().applyTo(application);
    // A preference reset turns the look dark again.
    qox::core::PreservedPreferences::setDarkAppearanceHandler(
        [] { qox::kit::Theme::shared().setAppearance(qox::kit::Theme::Appearance::Dark); });
    if (QCoreApplication::arguments().contains(
            QString::fromLatin1(qox::kit::Relauncher::kRelaunchedArgument))) {
        // The instance being replaced may still hold the single-instance name for a moment.
        qox::platform::QtWorkspace workspace;
        const std::string busName =
            qox::platform::Bundle::main()->bundleIdentifier().value_or("com.qox.vpn");
        qox::kit::Relauncher::waitForPreviousInstance(
            workspace, busName, std::chrono::seconds(30), std::chrono::milliseconds(200),
            [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); });
    }

    const auto deployment = qox::app::loadDeploymentOrReport();
    if (!deployment) {
        qox::platform::MainQueue::setBackend(nullptr);
        return 2;
    }

    qox::app::MainWindow window;
    qox::kit::WindowRegistry::shared().add(&window);
    window.show();
    std::puts("[AppDelegate] Main window shown.");

    const int code = QApplication::exec();
    qox::platform::MainQueue::setBackend(nullptr);
    return code;
}
