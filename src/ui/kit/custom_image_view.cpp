/*
 * Draws a pixmap centred in the widget, clipped to the layer's corners, with the border on top.
 * Image, opacity and border width repaint at once, while the corner setters only store their
 * values until updateShadowAndCorners or a palette change feeds them through the paired rule into
 * layer_.
 */
#include "ui/kit/custom_image_view.h"

#include <QEvent>
#include <QPainter>

namespace qox::kit {

CustomImageView::CustomImageView(QWidget* parent) : QWidget(parent) {
    layer_.borderColor = Qt::black;  // a layer's own border colour; this view never sets one
}

void CustomImageView::setImage(const QPixmap& image) {
    image_ = image;
    update();
}

void CustomImageView::setAlphaVal(double alpha) {
    alphaVal_ = alpha;
    update();
}

void CustomImageView::setBorderWidth(double width) {
    layer_.borderWidth = width;
    update();
}

void CustomImageView::updateShadowAndCorners() {
    applyShadowTo(this);
    layer_.applyPairedRule(cornerRadius_, topCorners_, bottomCorners_);
    update();
}

void CustomImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(alphaVal_);
    const QPainterPath outline = cornerPath(rect(), layer_.cornerRadius, layer_.maskedCorners);
    if (!image_.isNull()) {
        painter.save();
        painter.setClipPath(outline);
        // Works in logical pixels, so a high-density pixmap keeps its intended size. A 200x100
        // image in a 100x100 view becomes 100x50 and is drawn at (0, 25); one that already fits is
        // centred unscaled.
        QSizeF size = image_.deviceIndependentSize();
        if (size.width() > width() || size.height() > height()) {
            size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        }
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                            size);
        painter.drawPixmap(target, image_, QRectF(image_.rect()));
        painter.restore();
    }
    // Drawn after the restore, so the image's clip no longer cuts the border; the opacity was set
    // before the save and still fades it.
    paintLayer(painter, rect(),
               {std::nullopt, layer_.cornerRadius, layer_.maskedCorners, layer_.borderWidth,
                layer_.borderColor});
}

void CustomImageView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // An appearance change re-applies the corners; the shadow only when it is wanted, so an
    // image never gains a shadow nobody asked for.
    if (event->type() == QEvent::PaletteChange) {
        if (shouldAddShadow()) {
            updateShadowAndCorners();
        } else {
            layer_.applyPairedRule(cornerRadius_, topCorners_, bottomCorners_);
            update();
        }
    }
}

}  // namespace qox::kit
