#pragma once

#include <QList>
#include <QObject>

namespace qox::testing {

// The descendants of `root` whose C++ type is T. For a widget class without a meta-object of its
// own, findChildren<T*>() would take every object of its nearest Qt base for one.
template <typename T>
QList<T*> childrenOfType(const QObject& root) {
    QList<T*> found;
    for (QObject* child : root.findChildren<QObject*>()) {
        if (auto* typed = dynamic_cast<T*>(child)) found.append(typed);
    }
    return found;
}

template <typename T>
T* childOfType(const QObject& root) {
    const auto found = childrenOfType<T>(root);
    return found.isEmpty() ? nullptr : found.first();
}

}  // namespace qox::testing
