#pragma once

#include <QWidget>

namespace qox::kit {

// Puts `widget` at `index` of a QStackedWidget or QStackedLayout in place of the one there, which
// it returns (the caller disposes of it); the index stays the one shown if it was.
template <typename Stack>
QWidget* swapStackWidget(Stack& stack, int index, QWidget* widget) {
    QWidget* old = stack.widget(index);
    const bool current = stack.currentIndex() == index;
    stack.insertWidget(index, widget);
    stack.removeWidget(old);
    if (current) stack.setCurrentIndex(index);
    return old;
}

}  // namespace qox::kit
