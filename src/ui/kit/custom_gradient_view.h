#pragma once

#include <QColor>
#include <QWidget>

namespace qox::kit {

// An orange fill, or a solid colour. Its properties show at the next layout pass, which drops
// every gradient before adding one, so it never holds more than one.
class CustomGradientView : public QWidget {
  public:
    explicit CustomGradientView(QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    bool isSolidColor() const { return isSolidColor_; }
    void setIsSolidColor(bool on) { isSolidColor_ = on; }
    QColor bgColor() const { return bgColor_; }
    void setBgColor(const QColor& color) { bgColor_ = color; }

    // The layout pass; runs at every resize.
    void layoutPass();
    int gradientCount() const { return gradientCount_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    double cornerRadius_ = 0;
    bool isSolidColor_ = false;
    QColor bgColor_ = Qt::transparent;

    // The layer as the layout passes left it.
    QColor layerBackground_ = Qt::transparent;
    double layerRadius_ = 0;
    bool masksToBounds_ = false;
    int gradientCount_ = 0;
    QRect gradientFrame_;
};

}  // namespace qox::kit
