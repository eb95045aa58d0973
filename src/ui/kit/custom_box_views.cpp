/*
 * Paints two box widgets, each from a LayerStyle handed to paintLayer(). The first box changes its
 * layer only in addShadow(). The second derives its layer from the theme and the corner switches,
 * both when a switch changes and at every paint.
 */
#include "ui/kit/custom_box_views.h"

#include <QEvent>
#include <QPainter>

namespace qox::kit {

CustomBoxView::CustomBoxView(QWidget* parent) : QWidget(parent) {}

void CustomBoxView::setIsAddShadow(bool on) {
    isAddShadow_ = on;
    if (on) addShadow();
}

void CustomBoxView::addShadow() {
    layer_.borderWidth = 0.5;
    layer_.borderColor = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    update();
}

void CustomBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLayer(painter, rect(), layer_);
}

CustomBoxView2::CustomBoxView2(QWidget* parent) : QWidget(parent) {}

void CustomBoxView2::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = color;  // the layer keeps "BottomColor"
    update();
}

void CustomBoxView2::setBackgroundImagee(const QPixmap& image) {
    backgroundImagee_ = image;
    update();
}

void CustomBoxView2::setTopCorners(bool on) {
    topCorners_ = on;
    updateLayer();
}

void CustomBoxView2::setBottomCorners(bool on) {
    bottomCorners_ = on;
    updateLayer();
}

void CustomBoxView2::setLeftCorners(bool on) {
    leftCorners_ = on;
    updateLayer();
}

void CustomBoxView2::setIsAddShadow(bool on) {
    isAddShadow_ = on;
    if (on) addShadow();
}

void CustomBoxView2::addShadow() {
    applyShadow(this, {0, 0}, 20, QColor(0, 0, 0, 20));
}

void CustomBoxView2::updateLayer() {
    rebuildLayer();
    update();
}

void CustomBoxView2::rebuildLayer() {
    layer_.background = themeColor("BottomColor");
    layer_.applyPairedRule(kCornerRadius, topCorners_, bottomCorners_);
}

void CustomBoxView2::paintEvent(QPaintEvent*) {
    // Rebuilt at each paint so that the theme colour is current even when no setter or palette
    // change came before.
    rebuildLayer();
    QPainter painter(this);
    paintLayer(painter, rect(), layer_);
    if (!backgroundImagee_.isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The image is clipped to the layer's own radius and mask; otherwise its square corners
        // would cover the rounded ones. It is stretched to the whole box, whatever its
        // proportions.
        painter.setClipPath(cornerPath(rect(), layer_.cornerRadius, layer_.maskedCorners));
        painter.drawPixmap(rect(), backgroundImagee_);
    }
}

void CustomBoxView2::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateLayer();
}

}  // namespace qox::kit
