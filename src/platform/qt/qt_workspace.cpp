#include "platform/qt/qt_workspace.h"

#include "platform/log.h"

#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace qox::platform {
namespace {

constexpr const char* kDomain = "Workspace";

}  // namespace

QtWorkspace::QtWorkspace(QDBusConnection bus) : bus_(std::move(bus)) {}

QDBusConnection& QtWorkspace::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

bool QtWorkspace::openUrl(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        Log::line("Workspace", "Not opening an invalid URL");
        return false;
    }
    // Web pages and local files (an update's folder) go to the desktop's own opener: the
    // platform plugin may open nothing (offscreen) and would then log the whole address, query
    // included. It is run directly, so no shell sees the address.
    const bool desktopOpens = parsed.scheme() == QLatin1String("https") ||
                              parsed.scheme() == QLatin1String("http") ||
                              parsed.scheme() == QLatin1String("file");
    const QString opener =
        desktopOpens ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : QString();
    if (!opener.isEmpty()) {
        return QProcess::startDetached(opener, {parsed.toString(QUrl::FullyEncoded)});
    }
    return QDesktopServices::openUrl(parsed);
}

Status QtWorkspace::launchApplication(const std::string& path,
                                      const std::vector<std::string>& arguments) {
    QStringList list;
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    // startDetached runs the program directly: no shell parses the path or the arguments.
    if (path.empty() || !QProcess::startDetached(QString::fromStdString(path), list)) {
        return Error{kDomain, 2, "Cannot launch " + path};
    }
    return success();
}

bool QtWorkspace::isApplicationRunning(const std::string& busName) {
    if (!bus().isConnected() || bus().interface() == nullptr) {
        Log::line("Workspace", "No session bus; " + busName + " is taken as not running");
        return false;
    }
    auto reply = bus().interface()->isServiceRegistered(QString::fromStdString(busName));
    return reply.isValid() && reply.value();
}

Status QtWorkspace::registerRunningInstance(const std::string& busName) {
    if (!bus().isConnected() || bus().interface() == nullptr) {
        Log::line("Workspace", "No session bus; cannot register " + busName);
        return Error{kDomain, 1, "No session bus to register " + busName};
    }
    auto reply = bus().interface()->registerService(QString::fromStdString(busName),
                                                    QDBusConnectionInterface::DontQueueService,
                                                    QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        return Error{kDomain, 3,
                     "Cannot register " + busName + ": " + reply.error().message().toStdString()};
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        return Error{kDomain, 4, busName + " is owned by another process"};
    }
    return success();
}

}  // namespace qox::platform
