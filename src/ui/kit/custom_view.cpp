/*
 * Turns simple properties into a painted layer for the kit's plain and stacking views. Setters
 * store a value and request a repaint, rebuildLayer derives layer_ through the top-first corner
 * rule, and a palette change also calls the appearanceChanged hook, where CustomView renews its
 * shadow.
 */
#include "ui/kit/custom_view.h"

#include <QEvent>
#include <QPainter>

namespace qox::kit {

TopFirstLayerWidget::TopFirstLayerWidget(QWidget* parent) : QWidget(parent) {}

void TopFirstLayerWidget::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = color;
    // A repaint is enough here, since paintEvent rebuilds the layer with the new colour.
    update();
}

void TopFirstLayerWidget::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    updateLayer();
}

void TopFirstLayerWidget::setTopCorners(bool on) {
    topCorners_ = on;
    updateLayer();
}

void TopFirstLayerWidget::setBottomCorners(bool on) {
    bottomCorners_ = on;
    updateLayer();
}

void TopFirstLayerWidget::setBorderWidth(double width) {
    borderWidth_ = width;
    updateLayer();
}

void TopFirstLayerWidget::setBorderColor(const QColor& color) {
    borderColor_ = color;
    updateLayer();
}

void TopFirstLayerWidget::updateLayer() {
    rebuildLayer();
    update();
}

void TopFirstLayerWidget::rebuildLayer() {
    layer_.background = backgroundColor_;
    layer_.borderWidth = borderWidth_;
    layer_.borderColor = borderColor_;
    layer_.applyTopFirstRule(cornerRadius_, topCorners_, bottomCorners_);
}

void TopFirstLayerWidget::paintEvent(QPaintEvent*) {
    // Derived again at each paint, so the layer matches the properties even if no setter has run
    // yet.
    rebuildLayer();
    QPainter painter(this);
    paintLayer(painter, rect(), layer_);
}

void TopFirstLayerWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateLayer();
        // Called after the rebuild, so an override starts from a current layer.
        appearanceChanged();
    }
}

CustomView::CustomView(QWidget* parent) : TopFirstLayerWidget(parent) {}

void CustomView::addShadow() {
    applyShadowTo(this);
}

void CustomView::appearanceChanged() {
    // Applied again only where a shadow is wanted, so a palette change adds none to other views.
    if (shouldAddShadow()) addShadow();
}

CustomStackView::CustomStackView(QWidget* parent, Qt::Orientation orientation)
    : TopFirstLayerWidget(parent),
      stack_(new QBoxLayout(
          orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
          this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void addArrangedView(QBoxLayout& stack, QWidget* view) {
    // Adding comes before showing because it gives the view its parent; a parentless widget shown
    // first would open as a window of its own.
    stack.addWidget(view);
    // Arranged views show with the stack at once, unless their owner hid them.
    if (!view->testAttribute(Qt::WA_WState_ExplicitShowHide)) view->show();
}

void CustomStackView::addArrangedSubview(QWidget* view) {
    addArrangedView(*stack_, view);
}

void CustomStackView::setLeftCorners(bool on) {
    leftCorners_ = on;
    updateLayer();
}

}  // namespace qox::kit
