#include "platform/qt/default_browser.h"

#include <QProcess>

namespace qox::platform {

bool hasDefaultWebBrowser(int timeoutMs, const std::string& program) {
    return hasDefaultHandler("https", timeoutMs, program);
}

bool hasDefaultHandler(const std::string& scheme, int timeoutMs, const std::string& program) {
    QProcess query;
    query.start(QString::fromStdString(program),
                {QStringLiteral("query"), QStringLiteral("default"),
                 QStringLiteral("x-scheme-handler/") + QString::fromStdString(scheme)});
    if (!query.waitForFinished(timeoutMs)) {
        query.kill();
        query.waitForFinished(timeoutMs);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace qox::platform
