/*
 * Keeps the application's windows in the order they were added and picks the one an alert should
 * use. Entries are QPointers, which turn null when their widget is destroyed; the methods drop
 * such entries before they use the list, so no destroyed window is handed out.
 */
#include "ui/kit/window_registry.h"

#include <QApplication>

#include <algorithm>

namespace qox::kit {

WindowRegistry& WindowRegistry::shared() {
    static WindowRegistry registry;
    return registry;
}

// A window added twice keeps its first place, so adding it again does not change which one is
// first.
void WindowRegistry::add(QWidget* window) {
    if (window == nullptr) return;
    prune();
    const bool known = std::any_of(windows_.begin(), windows_.end(),
                                   [window](const auto& entry) { return entry == window; });
    if (!known) windows_.emplace_back(window);
}

void WindowRegistry::remove(QWidget* window) {
    std::erase_if(windows_,
                  [window](const auto& entry) { return entry.isNull() || entry == window; });
}

// The pointers are plain ones: a caller that keeps the list must expect windows to be destroyed
// later.
std::vector<QWidget*> WindowRegistry::windows() const {
    prune();
    std::vector<QWidget*> result;
    result.reserve(windows_.size());
    for (const auto& entry : windows_) result.push_back(entry.data());
    return result;
}

QWidget* WindowRegistry::firstWindow() const {
    prune();
    return windows_.empty() ? nullptr : windows_.front().data();
}

QWidget* WindowRegistry::presentingWindow() const {
    const auto list = windows();
    QWidget* active = QApplication::activeWindow();
    // The active window may be a dialog or another window that was never added; the search then
    // falls through to the registered ones.
    if (active != nullptr && std::find(list.begin(), list.end(), active) != list.end()) {
        return active;
    }
    for (QWidget* window : list) {
        if (window->isVisible()) return window;
    }
    return list.empty() ? nullptr : list.front();
}

// Const because the queries call it, which is why the list is mutable. Erasing keeps the order of
// the remaining windows.
void WindowRegistry::prune() const {
    std::erase_if(windows_, [](const auto& entry) { return entry.isNull(); });
}

}  // namespace qox::kit
