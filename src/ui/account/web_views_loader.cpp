#include "ui/account/web_views.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own (exported by Qt GUI): the context that every OpenGL context of the application shares
// with, made at start when Qt::AA_ShareOpenGLContexts is set.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace qox::ui::account {

namespace {

constexpr const char* kModuleName = "libqoxvpn_webviews.so";
constexpr const char* kEntry = "qox_web_views";

using Entry = const WebViews* (*)();

// Qt WebEngine renders through a context shared with the application's. Qt makes that context
// at start only when asked before the application exists, which costs every start the OpenGL
// set-up (a software renderer without a GPU driver); it is made here instead, as Qt would,
// before the first page loads the engine.
void shareOpenGLContexts() {
    // Only the context: asking for the attribute once the application exists only warns.
    if (qt_gl_global_share_context() != nullptr) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        platform::Log::line("WebViews", "No OpenGL context to share; pages draw without one");
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

// Only beside the executable: the VPN client never takes code from anywhere else.
const WebViews* load() {
    shareOpenGLContexts();
    const QString path = QCoreApplication::applicationDirPath() + '/' + QLatin1String(kModuleName);
    // Never unloaded: WebEngine cannot be torn down in a running process.
    auto* library = new QLibrary(path);
    if (auto entry = reinterpret_cast<Entry>(library->resolve(kEntry))) {
        if (const WebViews* views = entry()) return views;
    }
    platform::Log::line("WebViews",
                        "The web views are unavailable: " + library->errorString().toStdString());
    delete library;
    return nullptr;
}

}  // namespace

const WebViews* loadWebViews() {
    if (!QCoreApplication::instance()) {
        platform::Log::line("WebViews", "The web views are unavailable: no application yet");
        return nullptr;
    }
    static const WebViews* views = load();
    return views;
}

}  // namespace qox::ui::account
