#pragma once

#include "ui/kit/layer_style.h"
#include "ui/kit/shadow_properties.h"

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

namespace qox::kit {

// An image drawn at `alphaVal`, scaled down to fit; shadow and the paired corner rule reach
// it through updateShadowAndCorners (at a shadow change while the shadow is on, and at every
// appearance change).
class CustomImageView : public QWidget, public ShadowProperties {
  public:
    explicit CustomImageView(QWidget* parent = nullptr);

    QPixmap image() const { return image_; }
    void setImage(const QPixmap& image);

    double alphaVal() const { return alphaVal_; }
    void setAlphaVal(double alpha);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    bool topCorners() const { return topCorners_; }
    void setTopCorners(bool on) { topCorners_ = on; }
    bool bottomCorners() const { return bottomCorners_; }
    void setBottomCorners(bool on) { bottomCorners_ = on; }
    bool leftCorners() const { return leftCorners_; }
    void setLeftCorners(bool on) { leftCorners_ = on; }
    double borderWidth() const { return layer_.borderWidth; }
    void setBorderWidth(double width);

    void updateShadowAndCorners();
    const LayerStyle& layer() const { return layer_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void shadowChanged() override { updateShadowAndCorners(); }

  private:
    QPixmap image_;
    double alphaVal_ = 1.0;
    double cornerRadius_ = 0;
    bool topCorners_ = false;
    bool bottomCorners_ = false;
    bool leftCorners_ = false;
    LayerStyle layer_;
};

}  // namespace qox::kit
