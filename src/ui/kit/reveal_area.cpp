/*
 * Animates the area's maximum height together with the opacity of the panel it holds. open() and
 * close() both halt the move under way and start a new pair of animations from the height and
 * opacity reached so far. When the pair finishes, settleOpen() or settleClosed() lifts the height
 * cap and drops the fade or the panel. Off screen, both settle at once without animating.
 */
#include "ui/kit/reveal_area.h"

#include "ui/kit/property_moves.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QVBoxLayout>

#include <algorithm>

namespace qox::kit {

namespace {

QPropertyAnimation* animation(QObject* target, const char* property, const QVariant& from,
                              const QVariant& to, int ms) {
    return propertyMove(target, property, from, to, ms, QEasingCurve::OutCubic);
}

// The panel's fade; made on first use and dropped at rest, so a settled panel paints plainly.
QGraphicsOpacityEffect* fadeOf(QWidget* panel, double opacity) {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
    if (effect == nullptr) {
        // Only a new effect takes `opacity`; one already on the panel keeps its own. The panel
        // owns the effect once it is set.
        effect = new QGraphicsOpacityEffect(panel);
        effect->setOpacity(opacity);
        panel->setGraphicsEffect(effect);
    }
    return effect;
}

}  // namespace

RevealArea::RevealArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("revealArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

double RevealArea::opacityOf(QWidget* panel) const {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void RevealArea::dropClosing() {
    // Deleting null does nothing, and the QPointer clears itself afterwards.
    delete closing_.data();
}

void RevealArea::settleOpen() {
    running_ = nullptr;
    // Without lifting the cap, the panel could not grow later with its content.
    setMaximumHeight(QWIDGETSIZE_MAX);
    // Removing the effect also deletes it.
    if (panel_) panel_->setGraphicsEffect(nullptr);
}

void RevealArea::settleClosed() {
    running_ = nullptr;
    dropClosing();
    hide();
    setMaximumHeight(QWIDGETSIZE_MAX);
}

void RevealArea::open(QWidget* panel) {
    const bool wasShown = !isHidden();
    const int from = wasShown ? height() : 0;
    // A closing panel hands its opacity to the new one, so this is read before dropClosing()
    // deletes it.
    const double fadeFrom = closing_ ? opacityOf(closing_) : 0.0;
    stopShortOfEnd(running_);
    dropClosing();
    delete panel_.data();
    panel_ = panel;
    layout()->addWidget(panel);
    // A panel hinting 180 but limited to 120 opens to 120.
    const int to = std::min(panel->sizeHint().height(), panel->maximumHeight());
    // Capped before show(), or the area could appear at full height first.
    setMaximumHeight(from);
    show();
    if (!isVisible()) {  // off screen: nothing to watch
        settleOpen();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    group->addAnimation(animation(this, "maximumHeight", from, to, kGrowMs));
    group->addAnimation(animation(fadeOf(panel, fadeFrom), "opacity", fadeFrom, 1.0, kFadeInMs));
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // A move that has been replaced must not settle the area, which belongs to the newer one.
        if (running_ == group) settleOpen();
    });
    running_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void RevealArea::close() {
    if (!panel_) return;
    const int from = height();
    stopShortOfEnd(running_);
    // From here panel() is null, so a second close() returns early.
    closing_ = panel_;
    panel_ = nullptr;
    if (!isVisible()) {
        settleClosed();
        return;
    }
    const double fadeFrom = opacityOf(closing_);
    auto* group = new QParallelAnimationGroup(this);
    group->addAnimation(animation(this, "maximumHeight", from, 0, kCloseMs));
    group->addAnimation(animation(fadeOf(closing_, fadeFrom), "opacity", fadeFrom, 0.0, kCloseMs));
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        if (running_ == group) settleClosed();
    });
    running_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace qox::kit
