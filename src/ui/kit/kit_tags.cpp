/*
 * Numbers widgets through a dynamic property and searches below a root for a number; the root
 * itself is not tested.
 */
#include "ui/kit/kit_tags.h"

#include <QVariant>

namespace qox::kit {

void setTag(QWidget* view, int tag) {
    view->setProperty(kTagProperty, tag);
}

QWidget* findTagged(QWidget* root, int tag) {
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kTagProperty);
        // An unset property would read as 0, so without isValid() a search for tag 0 would match
        // untagged widgets.
        if (value.isValid() && value.toInt() == tag) return child;
        if (QWidget* found = findTagged(child, tag)) return found;
    }
    return nullptr;
}

}  // namespace qox::kit
