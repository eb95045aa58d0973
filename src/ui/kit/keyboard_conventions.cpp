/*
 * Turns a plain Return or Enter press on a focused button into a click, through an event filter on
 * the application object, which sees events before their receivers do. The filter answers true
 * just for a press it has turned into a click; other events go on to their widget untouched.
 */
#include "ui/kit/keyboard_conventions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace qox::kit {

namespace {

constexpr const char* kInstalledName = "qoxKeyboardConventions";

}  // namespace

void KeyboardConventions::install(QApplication& application) {
    if (application.findChild<KeyboardConventions*>(QString::fromLatin1(kInstalledName),
                                                    Qt::FindDirectChildrenOnly))
        return;
    // Owned by the application and named, so a later install() finds it and adds no second filter.
    auto* conventions = new KeyboardConventions(&application);
    conventions->setObjectName(QString::fromLatin1(kInstalledName));
    application.installEventFilter(conventions);
}

bool KeyboardConventions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // The keypad's Enter carries KeypadModifier, so that one is allowed. A held key clicks once,
    // since its repeats are passed on.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled()) return false;
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        // In a dialog Return belongs to its default button, which Qt already presses.
        if (push->isDefault() || push->autoDefault()) return false;
    } else if (!qobject_cast<QToolButton*>(button)) {
        return false;
    }
    // The button is not touched after this, as a click handler may delete it.
    button->click();
    return true;
}

}  // namespace qox::kit
