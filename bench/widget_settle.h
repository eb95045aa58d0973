#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>

namespace qox::bench {

// Lets a screen's slides and fades finish (at most 5 s), so samples measure a screen at rest.
inline void settle(QWidget& screen) {
    QElapsedTimer waited;
    waited.start();
    auto moving = [&screen] {
        const auto animations = screen.findChildren<QAbstractAnimation*>();
        return std::any_of(animations.begin(), animations.end(), [](QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Running;
        });
    };
    while (moving() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace qox::bench
