#include "ui/account/web_views.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QLibrary>

namespace qox::ui::account {

namespace {

constexpr const char* kModuleName = "libqoxvpn_webviews.so";
constexpr const char* kEntry = "qox_web_views";

using Entry = const WebViews* (*)();

// Only beside the executable: the VPN client never takes code from anywhere else.
QLibrary* library() {
    // Never unloaded: WebEngine cannot be torn down in a running process.
    static auto* library =
        new QLibrary(QCoreApplication::applicationDirPath() + '/' + QLatin1String(kModuleName));
    return library;
}

const WebViews* load() {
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
