/*
 * Shows one of two panels in the same space and swaps them by sliding one down and then the other
 * up. `target_` names the panel that is to stay, and `running_` the slide under way. Both place
 * and slideTo stop a running slide before changing the target, and rest puts both panels into
 * their final state.
 */
#include "ui/kit/panel_slot.h"

#include "ui/kit/property_moves.h"

#include <QParallelAnimationGroup>
#include <QResizeEvent>
#include <QSequentialAnimationGroup>

#include <algorithm>

namespace qox::kit {

namespace {

QPropertyAnimation* slide(QWidget* panel, QPoint from, QPoint to, QEasingCurve easing) {
    return propertyMove(panel, "pos", from, to, PanelSlot::kSlideMs, easing);
}

}  // namespace

PanelSlot::PanelSlot(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), first_(first), second_(second), target_(first) {
    setObjectName(QStringLiteral("panelSlot"));
    first_->setParent(this);
    second_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    place(first_);
}

QSize PanelSlot::sizeHint() const {
    // The larger of both hints keeps the slot's size unchanged whichever panel shows.
    return first_->sizeHint().expandedTo(second_->sizeHint());
}

QSize PanelSlot::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return {std::min(first_->minimumSizeHint().width(), second_->minimumSizeHint().width()),
            hint.height()};
}

void PanelSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    first_->resize(event->size());
    second_->resize(event->size());
}

// Relies on `target_` being set already: the other panel is hidden and both return to the origin,
// wherever a slide left them.
void PanelSlot::rest() {
    running_ = nullptr;
    other(target_)->hide();
    other(target_)->move(0, 0);
    target_->move(0, 0);
    target_->show();
}

void PanelSlot::place(QWidget* panel) {
    stopShortOfEnd(running_);
    target_ = panel;
    rest();
}

void PanelSlot::slideTo(QWidget* panel) {
    // With the slot off screen there is nothing to animate, so the panels switch at once.
    if (!isVisible()) {
        place(panel);
        return;
    }
    if (panel == target_ && !running_) return;
    stopShortOfEnd(running_);
    target_ = panel;
    const QPoint out(0, height());
    auto* group = new QParallelAnimationGroup(this);
    QWidget* outgoing = other(panel);
    if (!outgoing->isHidden()) {
        // Starts at the current position, so a panel caught midway continues from there instead of
        // jumping.
        auto* away = slide(outgoing, outgoing->pos(), out, QEasingCurve::InQuad);
        connect(away, &QAbstractAnimation::finished, outgoing, &QWidget::hide);
        group->addAnimation(away);
    }
    // Shown at once but below the slot's edge, so the clip keeps it out of sight until it moves.
    if (panel->isHidden()) {
        panel->move(out);
        panel->show();
    }
    auto* incoming = new QSequentialAnimationGroup();
    // The pause lasts as long as the outgoing slide, so the panels move one after the other and a
    // swap takes twice kSlideMs.
    incoming->addPause(kSlideMs);
    incoming->addAnimation(slide(panel, panel->pos(), QPoint(0, 0), QEasingCurve::OutQuad));
    group->addAnimation(incoming);
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // A group that has since been replaced must not settle the panels while its successor is
        // moving them.
        if (running_ == group) rest();
    });
    running_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace qox::kit
