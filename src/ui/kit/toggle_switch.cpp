#include "ui/kit/toggle_switch.h"

#include "ui/kit/theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace qox::kit {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kSize);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    // The track keeps its proportions inside whatever box a layout gives it, with room around
    // it for the focus ring.
    const QSizeF box = QSizeF(kSize).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF outer(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    const QRectF track = outer.adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
    const double radius = track.height() / 2;
    QColor fill = Theme::named(isChecked() ? "ThemeColor" : "ToggleOffColor");
    if (isDown()) fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 6;
    const double x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    painter.setOpacity(1.0);
    if (showsFocusRing()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::named("ThemeColor"), 1.5));
        const QRectF ring = outer.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own; Enter toggles too, as on the settings pages of other apps.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// The whole box answers, not only the track: a small target is hard to hit.
bool ToggleSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

}  // namespace qox::kit

#include "moc_toggle_switch.cpp"
