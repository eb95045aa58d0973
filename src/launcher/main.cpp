/*
 * Wires a Launcher to the Qt workspace and, if connected, the session bus, and enters the event
 * loop only when there is a notice to wait for. Exit code 2 means the configuration did not load.
 */
#include "launcher/launcher.h"
#include "platform/qt/qt_distributed_notification_center.h"
#include "platform/qt/qt_workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <sys/prctl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

int main(int argc, char** argv) {
    // No core dumps and no ptrace from other processes of the user.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Created before the D-Bus and applicationDirPath() calls below, which rely on it.
    QCoreApplication application(argc, argv);

    const auto resources =
        std::filesystem::path(qox::platform::Bundle::locateResources()) / "launcher";
    const qox::platform::Bundle bundle(resources.string());
    auto configuration = qox::launcher::LauncherConfiguration::load(bundle);
    if (!configuration) {
        std::fprintf(stderr, "QoxVPNLauncher: %s\n",
                     configuration.error().localizedDescription.c_str());
        return 2;
    }

    qox::platform::QtWorkspace workspace;
    // Declared before launcher, so destroyed after it: the launcher's destructor still removes its
    // observer through this object.
    std::unique_ptr<qox::platform::QtDistributedNotificationCenter> distributed;
    if (QDBusConnection::sessionBus().isConnected()) {
        distributed = std::make_unique<qox::platform::QtDistributedNotificationCenter>();
    }
    qox::launcher::Launcher launcher(std::move(configuration).value(), workspace, distributed.get(),
                                     QCoreApplication::applicationDirPath().toStdString(),
                                     [](int code) { QCoreApplication::exit(code); });
    // Tests whether a code is present, not its value, so 0 also ends the process here.
    if (auto done = launcher.launchMainAppIfNeeded()) return *done;
    return QCoreApplication::exec();
}
