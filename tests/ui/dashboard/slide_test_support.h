#pragma once

#include "ui/kit/panel_slot.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/reveal_area.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace qox::dashboard::test {

// The presentation snapshot moving among `parent`'s direct children, or null.
inline kit::SnapshotOverlay* snapshotIn(const QWidget* parent) {
    for (auto* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* snapshot = dynamic_cast<kit::SnapshotOverlay*>(child)) return snapshot;
    }
    return nullptr;
}

// Runs every panel slide and detail move below `root` to its end, so a grab shows the screen
// at rest.
inline void finishSlides(QWidget* root) {
    // Gathered first: an ending move may delete widgets of the list.
    std::vector<QPointer<QAbstractAnimation>> running;
    // No meta-objects of their own: findChildren<PanelSlot*> would match every widget.
    for (auto* child : root->findChildren<QWidget*>()) {
        if (auto* slot = dynamic_cast<kit::PanelSlot*>(child))
            running.emplace_back(slot->running());
        if (auto* area = dynamic_cast<kit::RevealArea*>(child))
            running.emplace_back(area->running());
        // A presentation's snapshot carries its move.
        if (dynamic_cast<kit::SnapshotOverlay*>(child) != nullptr) {
            for (auto* move : child->findChildren<QAbstractAnimation*>())
                running.emplace_back(move);
        }
    }
    for (const auto& animation : running) {
        if (animation) animation->setCurrentTime(animation->totalDuration());
    }
    // The end sizes reach the layouts, one level up per round, before anything is grabbed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

}  // namespace qox::dashboard::test
