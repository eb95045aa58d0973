#include "ui/kit/nested_effects.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace qox::kit {

bool insideEffect(const QWidget* widget) {
    for (const QWidget* above = widget; above != nullptr && !above->isWindow();) {
        above = above->parentWidget();
        if (above != nullptr && above->graphicsEffect() != nullptr) return true;
    }
    return false;
}

void endInnerFades(QWidget* widget) {
    if (widget == nullptr) return;
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        // Its animation stops with the effect it drives.
        if (qobject_cast<QGraphicsOpacityEffect*>(inner->graphicsEffect()) != nullptr) {
            inner->setGraphicsEffect(nullptr);
        }
    }
}

}  // namespace qox::kit
