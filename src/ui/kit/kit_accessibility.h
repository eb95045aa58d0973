#pragma once

class QWidget;

namespace qox::kit {

// Installs, once, the accessibility of the kit's tab-like controls: the segmented control is
// a tab list whose segments are page tabs named by their titles; CustomTabView and TabButton
// are page tabs. Each exposes whether it is selected. A toast is an alert message.
void ensureKitAccessibility();

// Tells assistive technology that the widget's selected state may have changed.
void notifySelectionChanged(QWidget* widget);

}  // namespace qox::kit
