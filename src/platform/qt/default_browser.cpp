/*
 * Runs a command-line query as a child process and reads its exit status and output as yes or no.
 * The blocking variants wait on a process that lives on the stack. The asynchronous one lets a
 * heap-allocated process answer through its own signals: the first of finish, error or timeout
 * wins and disposes of it.
 */
#include "platform/qt/default_browser.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace qox::platform {

namespace {

QStringList queryArguments(const std::string& scheme) {
    return {QStringLiteral("query"), QStringLiteral("default"),
            QStringLiteral("x-scheme-handler/") + QString::fromStdString(scheme)};
}

// Exit code 0 alone is not enough: output that is empty or just a newline means no handler is set.
bool namesAHandler(QProcess& query) {
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

// Ends a query that is no longer waited for; no signal of it reaches anyone afterwards.
void dispose(QProcess* query) {
    // Disconnected before the kill, which would otherwise raise signals of its own. Deletion is
    // deferred because this can run inside one of the query's own signals.
    QObject::disconnect(query, nullptr, nullptr, nullptr);
    if (query->state() != QProcess::NotRunning) query->kill();
    query->deleteLater();
}

}  // namespace

bool hasDefaultWebBrowser(int timeoutMs, const std::string& program) {
    return hasDefaultHandler("https", timeoutMs, program);
}

bool hasDefaultHandler(const std::string& scheme, int timeoutMs, const std::string& program) {
    QProcess query;
    query.start(QString::fromStdString(program), queryArguments(scheme));
    if (!query.waitForFinished(timeoutMs)) {
        query.kill();
        // Reaps the killed child before the destructor runs, so with 2000 ms a hung program can
        // hold the caller for about 4 seconds.
        query.waitForFinished(timeoutMs);
        return false;
    }
    return namesAHandler(query);
}

void askDefaultWebBrowser(std::function<void(bool)> answered, int timeoutMs,
                          const std::string& program) {
    // No parent: a parent's destructor would wait for the process and deliver its answer
    // while the application is being torn down.
    auto* query = new QProcess;
    auto* limit = new QTimer(query);
    limit->setSingleShot(true);
    // Shared by every copy of `finish`, so emptying it in one of them empties it for all.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(answered));
    auto finish = [query, answer](bool named) {
        // Taken out first, so a second signal finds nothing to call; the callback runs last, when
        // the query is already disposed of.
        auto callback = std::exchange(*answer, nullptr);
        dispose(query);
        if (callback) callback(named);
    };
    QObject::connect(query, &QProcess::finished, query,
                     [query, finish] { finish(namesAHandler(*query)); });
    QObject::connect(query, &QProcess::errorOccurred, query,
                     [finish](QProcess::ProcessError) { finish(false); });
    QObject::connect(limit, &QTimer::timeout, query, [finish] { finish(false); });
    if (auto* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, query,
                         [query] { dispose(query); });
    }
    limit->start(timeoutMs);
    query->start(QString::fromStdString(program), queryArguments("https"));
}

}  // namespace qox::platform
