#include "ui/account/web_views.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace qox::ui::account {

namespace {

constexpr const char* kModuleName = "libqoxvpn_webviews.so";
constexpr const char* kEntry = "qox_web_views";

using Entry = const WebViews* (*)();

// Beside the executable first; the build's own copy for programs run from the build tree.
QStringList candidates() {
    QStringList paths;
    if (QCoreApplication::instance()) {
        paths << QCoreApplication::applicationDirPath() + '/' + QString::fromLatin1(kModuleName);
    }
#ifdef QOX_WEB_VIEWS_MODULE
    paths << QStringLiteral(QOX_WEB_VIEWS_MODULE);
#endif
    return paths;
}

const WebViews* load() {
    QString failures;
    for (const QString& path : candidates()) {
        // Never unloaded: WebEngine cannot be torn down in a running process.
        auto* library = new QLibrary(path);
        if (auto entry = reinterpret_cast<Entry>(library->resolve(kEntry))) {
            if (const WebViews* views = entry()) return views;
        }
        failures += QStringLiteral(" ") + library->errorString() + QStringLiteral(";");
        delete library;
    }
    platform::Log::line("WebViews", "The web views are unavailable:" + failures.toStdString());
    return nullptr;
}

}  // namespace

const WebViews* loadWebViews() {
    static const WebViews* views = load();
    return views;
}

}  // namespace qox::ui::account
