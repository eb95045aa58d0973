/*
 * Paints either one flat orange fill or a plain background colour, with rounded clipping once a
 * layout pass has turned it on. The setters only store values; layoutPass copies them into the
 * layer fields and paintEvent draws from those, so a change made after the last resize needs
 * another pass to show.
 */
#include "ui/kit/custom_gradient_view.h"

#include <QPainter>
#include <QPainterPath>

namespace qox::kit {

namespace {

// Both stops are the same orange, so the gradient is one even fill.
const QColor kGradientOrange(234, 112, 36);

}  // namespace

CustomGradientView::CustomGradientView(QWidget* parent) : QWidget(parent) {}

void CustomGradientView::layoutPass() {
    gradientCount_ = 0;
    if (isSolidColor_) {
        layerBackground_ = bgColor_;
    } else {
        gradientFrame_ = rect();
        gradientCount_ = 1;
        layerRadius_ = cornerRadius_;
        masksToBounds_ = true;
    }
    update();
}

void CustomGradientView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPass();
}

void CustomGradientView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (masksToBounds_ && layerRadius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(rect(), layerRadius_, layerRadius_);
        painter.setClipPath(clip);
    }
    // Painted first, since the orange is opaque and hides it wherever the two overlap.
    painter.fillRect(rect(), layerBackground_);
    if (gradientCount_ > 0) painter.fillRect(gradientFrame_, kGradientOrange);
}

}  // namespace qox::kit
