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
    // Kept even when it cannot be made, as Qt keeps its own: the engine then draws without
    // OpenGL, and parts of it that expect a shared context find one.
    if (!context->create()) {
        platform::Log::line("WebViews", "No OpenGL context to share; pages draw without one");
    }
    qt_gl_set_global_share_context(context);
    // Gone with the application: nothing that asks afterwards may find it.
    QObject::connect(context, &QObject::destroyed, [context] {
        if (qt_gl_global_share_context() == context) qt_gl_set_global_share_context(nullptr);
    });
}

// Only beside the executable: the VPN client never takes code from anywhere else.
QLibrary* library() {
    // Never unloaded: WebEngine cannot be torn down in a running process.
    static auto* library =
        new QLibrary(QCoreApplication::applicationDirPath() + '/' + QLatin1String(kModuleName));
    return library;
}

const WebViews* load() {
    shareOpenGLContexts();
    if (auto entry = reinterpret_cast<Entry>(library()->resolve(kEntry))) {
        if (const WebViews* views = entry()) return views;
    }
    platform::Log::line("WebViews",
                        "The web views are unavailable: " + library()->errorString().toStdString());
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

void* webViewsEntry(const char* name) {
    // The account's entry first: it registers the schemes before any view exists.
    if (!loadWebViews()) return nullptr;
    return reinterpret_cast<void*>(library()->resolve(name));
}

}  // namespace qox::ui::account
