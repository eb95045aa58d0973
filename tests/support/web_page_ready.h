#pragma once

// Header-only: for test programs that link Qt WebEngine.
#include "event_wait.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <chrono>

namespace qox::testing {

// Waits until `page` has loaded and drawn itself: what a user waits for before clicking into it.
// Its title and even the end of its load can come before the first frame, and the renderer
// drops input that comes before it (there is nothing on screen yet to aim at). A second
// animation frame runs only once the first was drawn. The check runs in the app's own script
// world, out of the page's reach.
inline bool waitUntilPainted(QWebEnginePage& page,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    using event_wait::runEventsUntil;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Never negative: a negative wait would be one without end.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    if (!runEventsUntil([&] { return !page.isLoading(); }, left())) return false;
    page.runJavaScript(QStringLiteral("window.qoxPainted = false; requestAnimationFrame(function"
                                      " () { requestAnimationFrame(function () {"
                                      " window.qoxPainted = true; }); });"),
                       QWebEngineScript::ApplicationWorld);
    bool painted = false;
    while (!painted) {
        bool answered = false;
        page.runJavaScript(QStringLiteral("window.qoxPainted === true"),
                           QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                               painted = value.toBool();
                               answered = true;
                           });
        if (!runEventsUntil([&] { return answered; }, left())) return false;
    }
    return true;
}

}  // namespace qox::testing
