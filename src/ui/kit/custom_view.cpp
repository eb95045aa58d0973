#include "ui/kit/custom_view.h"

#include <QEvent>
#include <QPainter>

namespace qox::kit {

TopFirstLayerWidget::TopFirstLayerWidget(QWidget* parent) : QWidget(parent) {}

void TopFirstLayerWidget::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = color;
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
    rebuildLayer();
    QPainter painter(this);
    paintLayer(painter, rect(), layer_);
}

void TopFirstLayerWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateLayer();
        appearanceChanged();
    }
}

CustomView::CustomView(QWidget* parent) : TopFirstLayerWidget(parent) {}

void CustomView::setShouldAddShadow(bool on) {
    shouldAddShadow_ = on;
    if (on) addShadow();
}

void CustomView::setShadowOffset(QSizeF offset) {
    shadowOffset_ = offset;
    if (shouldAddShadow_) addShadow();
}

void CustomView::setShadowRadius(double radius) {
    shadowRadius_ = radius;
    if (shouldAddShadow_) addShadow();
}

void CustomView::setShadowColor(const QColor& color) {
    shadowColor_ = color;
    if (shouldAddShadow_) addShadow();
}

void CustomView::addShadow() {
    applyShadow(this, shadowOffset_, shadowRadius_, shadowColor_);
}

void CustomView::appearanceChanged() {
    if (shouldAddShadow_) addShadow();
}

CustomStackView::CustomStackView(QWidget* parent, Qt::Orientation orientation)
    : TopFirstLayerWidget(parent),
      stack_(new QBoxLayout(
          orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
          this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void addArrangedView(QBoxLayout& stack, QWidget* view) {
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
