/*
 * A proxy style lets its base draw each control, then adds a ring over flat push buttons that hold
 * the keyboard focus. The ring is a free function with its own radius argument, so other painting
 * code can share it.
 */
#include "ui/kit/focus_style.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace qox::kit {

namespace {

constexpr double kRingRadius = 4;

}  // namespace

void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::named("ThemeColor"), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2-pixel pen straddles its path, so the path runs 1 pixel in and the stroke's outer edge
    // meets the bounds.
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// QProxyStyle takes ownership of the style passed to it.
FocusStyle::FocusStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion"))) {}

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton) return;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Like Fusion's own ring: for the keyboard's focus, not for the focus a click leaves.
    const auto keyboard = State_HasFocus | State_KeyboardFocusChange;
    // The masked state must equal both bits; a non-zero test would let focus alone through.
    if (!button || !(button->features & QStyleOptionButton::Flat) ||
        (button->state & keyboard) != keyboard)
        return;
    paintFocusRing(*painter, QRectF(button->rect), kRingRadius);
}

}  // namespace qox::kit
