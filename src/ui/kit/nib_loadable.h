#pragma once

#include <QWidget>

#include <string>

namespace qox::kit {

// Views that came from interface files ("AutoDialView", "SortView") are built by code
// registered in the scene registry under this storyboard, keyed by class name.
constexpr const char* kNibStoryboard = "Nib";

// The view built for `className`, owned by `parent`; none (logged) when no builder is
// registered or it built nothing.
QWidget* loadFromNib(const std::string& className, QWidget* parent = nullptr);

}  // namespace qox::kit
