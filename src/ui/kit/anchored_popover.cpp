/*
 * Wraps a content widget in a Qt popup window, places it under an anchor and runs one callback on
 * closing. Set the callback before the popover can close, then call showAnchored. Closing also
 * deletes the object, so it must be created with new and not used afterwards.
 */
#include "ui/kit/anchored_popover.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace qox::kit {

AnchoredPopover::AnchoredPopover(QWidget* content, QWidget* anchor)
    : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup), anchor_(anchor) {
    setObjectName(QStringLiteral("popover"));
    // The style sheet gives popovers and sheets their background and border by this property.
    setProperty("kitSurface", QStringLiteral("popover"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    if (content != nullptr) layout->addWidget(content);
}

void AnchoredPopover::showAnchored() {
    // Must come first: the centring and clamping below use the final size.
    adjustSize();
    if (anchor_ != nullptr) {
        const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
        QPoint origin(below.x() - width() / 2, below.y() + 4);
        if (const QScreen* screen = anchor_->screen()) {
            const QRect area = screen->availableGeometry();
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow. A popover wider than the screen area then starts at its
            // left edge.
            origin.setX(
                std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
            origin.setY(
                std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(origin);
    }
    show();
}

void AnchoredPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AnchoredPopover::closeEvent(QCloseEvent* event) {
    // The callback is taken out before it runs, so closing again from inside it cannot run it
    // twice.
    if (auto onClose = std::exchange(onClose_, nullptr)) onClose();
    QWidget::closeEvent(event);
}

}  // namespace qox::kit
