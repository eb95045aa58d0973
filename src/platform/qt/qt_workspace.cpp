#include "platform/qt/qt_workspace.h"

#include "platform/log.h"

#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace qox::platform {
namespace {

constexpr const char* kDomain = "Workspace";

}  // namespace

QtWorkspace::QtWorkspace(QDBusConnection bus) : bus_(std::move(bus)) {}

QDBusConnection& QtWorkspace::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

QString QtWorkspace::openerFor(const QUrl& url) {
    // Web pages and local files (a downloaded update) go to the desktop's own opener: the
    // platform plugin may open nothing (offscreen) and would then log the whole address, query
    // included. It is run directly, so no shell sees the address.
    const bool desktopOpens = url.scheme() == QLatin1String("https") ||
                              url.scheme() == QLatin1String("http") ||
                              url.scheme() == QLatin1String("file");
    return desktopOpens ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : QString();
}

bool QtWorkspace::openUrl(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        Log::line("Workspace", "Not opening an invalid URL");
        return false;
    }
    const QString opener = openerFor(parsed);
    if (!opener.isEmpty()) {
        return QProcess::startDetached(opener, {parsed.toString(QUrl::FullyEncoded)});
    }
    return QDesktopServices::openUrl(parsed);
}

bool QtWorkspace::openUrlWatched(const std::string& url, std::function<void()> failedToOpen) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString opener = parsed.isValid() ? openerFor(parsed) : QString();
    if (opener.isEmpty() || !failedToOpen) return openUrl(url);
    // The opener runs the browser it names and ends with it (or hands the page to one already
    // running and ends at once with success): a failure in its first seconds is a browser
    // that did not start. It is left running when the application quits.
    auto* process = new QProcess();
    // What the opener says goes nowhere ("No applications found for mimetype: …" where the
    // desktop names no program): a failure is logged here, in the app's own words.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(opener);
    process->setArguments({parsed.toString(QUrl::FullyEncoded)});
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto report = [started, failedToOpen](const char* why) {
        if (started->elapsed() >= kStartWindowMs) return;
        Log::line("Workspace", why);
        failedToOpen();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             report("The desktop's opener did not open the address");
                         }
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         report("The desktop's opener did not start");
                         process->deleteLater();
                     });
    process->start();
    return true;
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
