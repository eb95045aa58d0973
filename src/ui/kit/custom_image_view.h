#pragma once

#include "ui/kit/layer_style.h"

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

namespace qox::kit {

// An image drawn at `alphaVal`, scaled down to fit; shadow and the paired corner rule reach
// it through updateShadowAndCorners (at a shadow change while the shadow is on, and at every
// appearance change).
class CustomImageView : public QWidget {
  public:
    explicit CustomImageView(QWidget* parent = nullptr);

    QPixmap image() const { return image_; }
    void setImage(const QPixmap& image);

    double alphaVal() const { return alphaVal_; }
    void setAlphaVal(double alpha);
    bool shouldAddShadow() const { return shouldAddShadow_; }
    void setShouldAddShadow(bool on);
    QSizeF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QSizeF offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    bool topCorners() const { return topCorners_; }
    void setTopCorners(bool on) { topCorners_ = on; }
    bool bottomCorners() const { return bottomCorners_; }
    void setBottomCorners(bool on) { bottomCorners_ = on; }
    bool leftCorners() const { return leftCorners_; }
    void setLeftCorners(bool on) { leftCorners_ = on; }
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);
    double borderWidth() const { return layer_.borderWidth; }
    void setBorderWidth(double width);

    void updateShadowAndCorners();
    const LayerStyle& layer() const { return layer_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QPixmap image_;
    double alphaVal_ = 1.0;
    bool shouldAddShadow_ = false;
    QSizeF shadowOffset_{0, 0};
    double shadowRadius_ = 0;
    double cornerRadius_ = 0;
    bool topCorners_ = false;
    bool bottomCorners_ = false;
    bool leftCorners_ = false;
    QColor shadowColor_ = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f);
    LayerStyle layer_;
};

}  // namespace qox::kit
