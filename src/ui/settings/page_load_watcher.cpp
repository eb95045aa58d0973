/*
 * Joins a view's signal to a callback by looking both ends up by signature at run time.
 */
#include "ui/settings/page_load_watcher.h"

#include <QMetaMethod>

namespace qox::settings {

PageLoadWatcher::PageLoadWatcher(QObject* view, Finished finished)
    : QObject(view), finished_(std::move(finished)) {}

bool PageLoadWatcher::watch(QObject* view, Finished finished) {
    const QMetaObject* meta = view->metaObject();
    const int signal = meta->indexOfSignal("loadFinished(bool)");
    if (signal < 0) return false;
    // Made only after the signal is found, so a refused view gains no child; otherwise the view,
    // as parent, deletes the watcher with itself.
    auto* watcher = new PageLoadWatcher(view, std::move(finished));
    const int slot = watcher->metaObject()->indexOfSlot("loadFinished(bool)");
    return static_cast<bool>(
        QObject::connect(view, meta->method(signal), watcher, watcher->metaObject()->method(slot)));
}

void PageLoadWatcher::loadFinished(bool ok) {
    if (finished_) finished_(ok);
}

}  // namespace qox::settings
