#pragma once

#include <QWidget>

namespace qox::app::testing {

// The screens have no meta-object of their own: found by their C++ type.
template <typename T>
T* findScreen(QWidget& root) {
    for (auto* child : root.findChildren<QWidget*>()) {
        if (auto* screen = dynamic_cast<T*>(child)) return screen;
    }
    return nullptr;
}

}  // namespace qox::app::testing
