#pragma once

#include "event_wait.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <chrono>

namespace qox::shown_menu {

// How a user picks a menu item: a click on it, or Down to it and Return.
enum class Press { Mouse, Return };

inline const char* pressName(Press press) {
    return press == Press::Mouse ? "mouse" : "return";
}

// The visible popup menu named `name` (the tray's menu is a top-level popup), waited for.
inline QMenu* shownMenu(const QString& name,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QMenu* shown = nullptr;
    event_wait::runEventsUntil(
        [&] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(widget);
                if (menu && menu->objectName() == name && menu->isVisible()) shown = menu;
            }
            return shown != nullptr;
        },
        timeout);
    return shown;
}

inline QAction* menuItem(const QMenu& menu, const QString& title) {
    for (auto* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// Picks the item titled `title` on the shown menu as a user does; false when it has no such
// item. The menu may be gone once this returns.
inline bool chooseMenuItem(QMenu& menu, const QString& title, Press press) {
    QAction* item = menuItem(menu, title);
    if (item == nullptr) return false;
    if (press == Press::Mouse) {
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
        return true;
    }
    // Down walks the enabled items from the top; each lands on the next one.
    for (int step = 0; step <= menu.actions().size() && menu.activeAction() != item; ++step) {
        QTest::keyClick(&menu, Qt::Key_Down);
    }
    if (menu.activeAction() != item) return false;
    QTest::keyClick(&menu, Qt::Key_Return);
    return true;
}

}  // namespace qox::shown_menu
