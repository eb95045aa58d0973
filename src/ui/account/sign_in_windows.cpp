#include "ui/account/sign_in_windows.h"

#include <algorithm>
#include <utility>

namespace qox::ui::account {

bool SignInWindows::add(QWidget* window) {
    std::erase_if(windows_, [](const QPointer<QWidget>& kept) { return kept.isNull(); });
    if (window == nullptr) return false;
    windows_.emplace_back(window);
    return true;
}

void SignInWindows::closeAll() {
    auto windows = std::exchange(windows_, {});
    for (const auto& window : windows) {
        if (window.isNull()) continue;
        window->hide();
        // Later: the window may be the one whose own event is ending the sign-in.
        window->deleteLater();
    }
}

int SignInWindows::openCount() const {
    return static_cast<int>(std::count_if(
        windows_.begin(), windows_.end(),
        [](const QPointer<QWidget>& kept) { return !kept.isNull() && kept->isVisible(); }));
}

}  // namespace qox::ui::account
