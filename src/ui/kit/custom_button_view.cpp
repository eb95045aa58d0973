/*
 * Draws a popup button entirely by itself and turns a click into a call of clickHandler. Mouse
 * clicks and the Enter key, through activateOnEnter(), both raise the clicked signal, which the
 * constructor ties to handleClick().
 */
#include "ui/kit/custom_button_view.h"

#include "ui/kit/custom_buttons.h"

#include <QPainter>
#include <QPainterPath>

namespace qox::kit {

CustomButtonView::CustomButtonView(const QString& title, const QColor& titleColor, QWidget* parent)
    : QPushButton(title, parent), titleColor_(titleColor) {
    QFont type = font();
    type.setPixelSize(14);
    setFont(type);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(96, 32);
    connect(this, &QPushButton::clicked, this, [this] { handleClick(); });
}

void CustomButtonView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void CustomButtonView::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void CustomButtonView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void CustomButtonView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void CustomButtonView::handleClick() {
    // Calling an empty std::function would throw, so an unset handler is skipped.
    if (clickHandler) clickHandler();
}

void CustomButtonView::keyPressEvent(QKeyEvent* event) {
    if (!activateOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

void CustomButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the face is inset by half the border width to keep the
    // whole stroke inside the widget: 0.5 on each side for a border of 1.
    const double half = borderWidth_ / 2;
    const QRectF face = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath outline;
    outline.addRoundedRect(face, cornerRadius_, cornerRadius_);
    painter.fillPath(outline, stateFill(*this, backgroundColor_));
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        painter.setPen(QPen(borderColor_, borderWidth_));
        painter.drawPath(outline);
    }
    if (hasFocus()) {
        // Inset by half of its 2 px pen, the ring covers the outermost 2 px of the face.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(face.adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
    }
    painter.setPen(titleColor_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace qox::kit
