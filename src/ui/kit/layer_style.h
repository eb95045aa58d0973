#pragma once

#include "ui/kit/corner_rules.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>

class QPainter;
class QWidget;

namespace qox::kit {

// What a view's backing layer shows behind its children: background, border and a radius on
// the masked corners. A fresh layer has all four corners masked and no radius.
struct LayerStyle {
    std::optional<QColor> background;
    double cornerRadius = 0;
    int maskedCorners = kAllCorners;
    double borderWidth = 0;
    QColor borderColor = Qt::transparent;

    // Box and image views: without a switch on, radius and corners stay as they were.
    void applyPairedRule(double radius, bool topCorners, bool bottomCorners);
    // Plain views and stacks: the radius always applies; corners only when a switch is on.
    void applyTopFirstRule(double radius, bool topCorners, bool bottomCorners);
};

// A rounded rectangle whose radius applies only to the corners in `maskedCorners`.
QPainterPath cornerPath(const QRectF& rect, double radius, int maskedCorners);

// Background, then border (drawn inside the bounds, as a layer draws it).
void paintLayer(QPainter& painter, const QRectF& bounds, const LayerStyle& style);

// The theme's colour by name, or `fallback` when the theme has no such colour.
std::optional<QColor> themeColor(const std::string& name,
                                 std::optional<QColor> fallback = std::nullopt);

// Gives the widget a drop shadow, replacing the values of an earlier one. Offsets are the
// layer's (height up), blur as a layer's radius; Qt blurs about twice as tight.
void applyShadow(QWidget* widget, QSizeF offset, double radius, const QColor& color);

// The grey of unselected tab titles and of focused carets.
inline QColor inactiveGrey() {
    return QColor(111, 118, 124);
}

}  // namespace qox::kit
