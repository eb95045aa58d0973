#pragma once

#include "ui/dashboard/panel_slot.h"

#include <QAbstractAnimation>
#include <QWidget>

namespace qox::dashboard::test {

// Runs every panel slide below `root` to its end, so a grab shows the screen at rest.
inline void finishSlides(QWidget* root) {
    // No meta-object of its own: findChildren<PanelSlot*> would match every widget.
    for (auto* child : root->findChildren<QWidget*>()) {
        auto* slot = dynamic_cast<PanelSlot*>(child);
        if (slot == nullptr) continue;
        if (QAbstractAnimation* running = slot->running()) {
            running->setCurrentTime(running->totalDuration());
        }
    }
}

}  // namespace qox::dashboard::test
