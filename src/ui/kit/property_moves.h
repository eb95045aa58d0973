#pragma once

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>

namespace qox::kit {

// One property of `target` from `from` to `to` in `ms`, not yet started.
inline QPropertyAnimation* propertyMove(QObject* target, const char* property, const QVariant& from,
                                        const QVariant& to, int ms, QEasingCurve easing) {
    auto* animation = new QPropertyAnimation(target, property);
    animation->setDuration(ms);
    animation->setEasingCurve(easing);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

// Stops a move short of its end, so its finished() handlers do not run; one started with
// DeleteWhenStopped then deletes itself.
inline void stopShortOfEnd(QPointer<QAbstractAnimation>& running) {
    if (!running) return;
    QAbstractAnimation* animation = running;
    running = nullptr;
    animation->stop();
}

}  // namespace qox::kit
