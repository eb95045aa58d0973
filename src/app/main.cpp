#include "app/app_module_loader.h"
#include "app/deployment_check.h"
#include "app/launch_time.h"
#include "app/splash_window.h"
#include "core/bundle_configuration.h"
#include "platform/bundle.h"
#include "platform/connection_identifier.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/process_memory.h"
#include "platform/qt/font_config_warmup.h"
#include "platform/qt/qt_log_router.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_workspace.h"
#include "platform/qt/single_instance_channel.h"
#include "platform/x11_frames.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// SIGTERM and SIGINT are turned into a byte on a socket pair, so the quit happens in the event
// loop rather than inside the signal handler.
int signalSockets[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, sizeof byte);
}

// What a termination signal does once it reaches the event loop.
std::function<void()> onTermination;

bool installTerminationHandlers(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
        char byte = 0;
        [[maybe_unused]] auto read = ::read(signalSockets[1], &byte, sizeof byte);
        qox::platform::Log::line("AppDelegate", "Termination signal received, quitting.");
        if (onTermination) {
            onTermination();
            return;
        }
        // Before the main loop runs (a start-up error on screen), quit() does nothing: the
        // dialog's own loop is ended instead, and start-up then returns.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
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
    qox::platform::keepHeapCompact();
    qox::app::setLaunchStartTime(
        qox::platform::referenceDateSeconds(std::chrono::system_clock::now()));
    // The helper trusts this process for its signed code: no other process of the same user
    // may attach to it (ptrace) or read its memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    // The helper refuses a client with anonymous executable memory (code it never checked):
    // regular expressions are interpreted, not compiled to machine code at run time.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // The dashboard's wave draws 30 frames a second for as long as the window is seen.
    qox::platform::X11FramesOverSocket framesOverSocket;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> arguments(argv, argv + argc);
    // A browser's sign-in redirect goes to the instance already running, which handles it; a
    // plain second start shows that instance's window. A relaunch waits for the old instance
    // to go instead.
    const bool relaunched = std::find(arguments.begin(), arguments.end(),
                                      qox::kit::Relauncher::kRelaunchedArgument) != arguments.end();
    if (!relaunched) {
        if (auto exit = qox::platform::forwardToRunningInstance(arguments)) return *exit;
    }
    // No OpenGL set-up here: the web views share their context from the first page on.
    QApplication application(argc, argv);
    framesOverSocket.release();
    // Only a real X server connection: other platforms (offscreen among them) may answer the
    // interface without one.
    const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* server = x11 ? x11->connection() : nullptr) {
        qox::platform::X11FramesOverSocket::makeRoomForFrames(xcb_get_file_descriptor(server));
    }
    // The font configuration loads (≈ 10 ms) while the splash comes on screen (it needs no
    // font), not when the first text is laid out. Started once Qt has loaded its plug-ins:
    // beside that it slows them.
    qox::platform::FontConfigWarmup fonts;
    qox::platform::routeLogToQtCategories();
    // Qt's own modules write info lines as well (the web engine's OpenGL set-up): a plain run
    // keeps to warnings and errors, and QT_LOGGING_RULES still turns any of them back on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    QApplication::setApplicationName(QStringLiteral("QoxVPN"));
    QApplication::setOrganizationName(QStringLiteral("QoxVPN"));
    QApplication::setQuitOnLastWindowClosed(true);

    qox::platform::MainQueue::setBackend(
        std::make_shared<qox::platform::QtMainQueue>(&application));
    if (!installTerminationHandlers(application)) {
        qox::platform::Log::warning("AppDelegate", "Could not install termination handlers.");
    }
    // The splash holds no styled control: the style sheet, dear to parse, waits for the screens
    // that need it.
    qox::kit::Theme::shared().applyPaletteTo(application);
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

    // Every required Info.plist key is checked before any store is used.
    auto bundleConfiguration = qox::core::BundleConfiguration::loadMain();
    if (!bundleConfiguration) {
        std::fprintf(stderr, "QoxVPN cannot start: %s\n",
                     bundleConfiguration.error().localizedDescription.c_str());
        qox::platform::MainQueue::setBackend(nullptr);
        return 3;
    }
    const auto deployment = qox::app::loadDeploymentOrReport();
    if (!deployment) {
        qox::platform::MainQueue::setBackend(nullptr);
        return 2;
    }
    // The splash is on screen before the rest of the application is loaded: the first frame
    // needs neither the stored settings nor a service.
    auto window = qox::app::makeSplashWindow();
    qox::app::MainWindow* shown = window.get();
    shown->afterFirstFrame(
        [&] {
            fonts.wait();
            qox::kit::Theme::shared().applyTo(application);
            auto entry =
                qox::app::loadAppModule(QCoreApplication::applicationDirPath().toStdString());
            qox::app::ModuleRun run;
            if (entry) {
                qox::app::ModuleStart start{
                    &application, std::move(window),
                    std::make_shared<const qox::platform::DeploymentConfig>(*deployment),
                    bundleConfiguration.value(), arguments};
                entry.value()(&start, &run);
            } else {
                run.error = entry.error().localizedDescription;
            }
            if (!run.terminate) {
                std::fprintf(stderr, "QoxVPN cannot start: %s\n", run.error.c_str());
                window.reset();
                QApplication::exit(2);
                return;
            }
            onTermination = std::move(run.terminate);
        },
        std::chrono::milliseconds(500));  // a window that never paints (hidden) goes on anyway
    shown->show();
    const int code = QApplication::exec();
    std::fflush(nullptr);
    std::_Exit(code);
}
