#pragma once

#include "ui/kit/layer_style.h"

#include <QColor>
#include <QSizeF>

class QWidget;

namespace qox::kit {

// A view's drop-shadow properties. Setters store, then call shadowChanged() when the shadow is
// wanted (turning it on included); the view applies the shadow there.
class ShadowProperties {
  public:
    virtual ~ShadowProperties() = default;

    bool shouldAddShadow() const { return shouldAddShadow_; }
    void setShouldAddShadow(bool on) {
        shouldAddShadow_ = on;
        if (on) shadowChanged();
    }
    QSizeF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QSizeF offset) {
        shadowOffset_ = offset;
        if (shouldAddShadow_) shadowChanged();
    }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) {
        shadowRadius_ = radius;
        if (shouldAddShadow_) shadowChanged();
    }
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color) {
        shadowColor_ = color;
        if (shouldAddShadow_) shadowChanged();
    }

  protected:
    virtual void shadowChanged() = 0;
    // Gives `view` the shadow these properties describe.
    void applyShadowTo(QWidget* view) const {
        applyShadow(view, shadowOffset_, shadowRadius_, shadowColor_);
    }

  private:
    bool shouldAddShadow_ = false;
    QSizeF shadowOffset_{0, 0};
    double shadowRadius_ = 0;
    QColor shadowColor_ = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f);
};

}  // namespace qox::kit
