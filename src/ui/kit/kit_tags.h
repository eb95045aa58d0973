#pragma once

#include <QWidget>

namespace qox::kit {

// Views are found by the number a storyboard would give them, kept in the "tag" property.
constexpr const char* kTagProperty = "tag";

void setTag(QWidget* view, int tag);
// The first descendant (depth first, in child order) whose tag is `tag`; none without one.
QWidget* findTagged(QWidget* root, int tag);

}  // namespace qox::kit
