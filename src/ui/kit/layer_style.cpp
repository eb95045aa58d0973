/*
 * Draws the background and border that sit behind a view's children, and holds the helpers for
 * corners, theme colours and shadows. The two rule methods decide which corners a LayerStyle
 * rounds and by how much; paintLayer() then turns the style into outlines through cornerPath(),
 * once for the fill and once for the border. The shadow does not pass through LayerStyle: it is a
 * graphics effect kept on the widget.
 */
#include "ui/kit/layer_style.h"

#include "ui/kit/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace qox::kit {

void LayerStyle::applyPairedRule(double radius, bool topCorners, bool bottomCorners) {
    const auto mask = pairedCornerRule(topCorners, bottomCorners);
    // Returning before either field is written keeps the radius and corners together from the last
    // rule that applied.
    if (!mask) return;
    cornerRadius = radius;
    maskedCorners = *mask;
}

void LayerStyle::applyTopFirstRule(double radius, bool topCorners, bool bottomCorners) {
    // Set before the mask is asked for: with no mask, a radius of 8 still rounds whichever corners
    // were masked before, all four on a fresh style.
    cornerRadius = radius;
    if (const auto mask = topFirstCornerRule(topCorners, bottomCorners)) maskedCorners = *mask;
}

QPainterPath cornerPath(const QRectF& rect, double radius, int maskedCorners) {
    // Half the shorter side is the limit, or neighbouring arcs would overlap: a 40 by 20 rectangle
    // with radius 15 gets 10.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    auto rounded = [&](int corner) { return (maskedCorners & corner) != 0 ? r : 0.0; };
    const double tl = rounded(kTopLeftCorner);
    const double tr = rounded(kTopRightCorner);
    const double br = rounded(kBottomRightCorner);
    const double bl = rounded(kBottomLeftCorner);

    QPainterPath path;
    // Runs clockwise from the top edge. Each line stops one radius short of its corner and the arc
    // covers the rest; a square corner has radius 0, so the line reaches it and the arc is
    // skipped.
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // arcTo() takes the circle's bounding box, hence the doubled radius. Angles start at 3 o'clock
    // and grow anticlockwise, so 90 is the top and -90 sweeps clockwise.
    if (tr > 0) path.arcTo(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0) path.arcTo(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0) path.arcTo(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0) path.arcTo(rect.left(), rect.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

void paintLayer(QPainter& painter, const QRectF& bounds, const LayerStyle& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = cornerPath(bounds, style.cornerRadius, style.maskedCorners);
    if (style.background) painter.fillPath(outline, *style.background);
    if (style.borderWidth > 0 && style.borderColor.alpha() > 0) {
        // A pen paints half its width on each side of the path. With width 2 the path moves in by
        // 1 and radius 8 becomes 7, so the stroke's outer edge follows the fill's outline.
        const double half = style.borderWidth / 2;
        const QRectF inner = bounds.adjusted(half, half, -half, -half);
        QPen pen(style.borderColor, style.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            cornerPath(inner, std::max(0.0, style.cornerRadius - half), style.maskedCorners));
    }
    painter.restore();
}

std::optional<QColor> themeColor(const std::string& name, std::optional<QColor> fallback) {
    const Theme& theme = Theme::shared();
    if (theme.hasColor(name)) return theme.color(name);
    return fallback;
}

void applyShadow(QWidget* widget, QSizeF offset, double radius, const QColor& color) {
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
    // The cast is also null for an effect of another kind; a widget holds one effect, so
    // setGraphicsEffect() then deletes that one.
    if (effect == nullptr) {
        effect = new QGraphicsDropShadowEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    // Qt's y grows downwards, so the sign turns: a height of -2 moves the shadow 2 down. A radius
    // of 4 becomes a blur of 8.
    effect->setOffset(offset.width(), -offset.height());
    effect->setBlurRadius(2 * radius);
    effect->setColor(color);
}

}  // namespace qox::kit
