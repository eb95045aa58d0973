#pragma once

#include "ui/kit/layer_style.h"
#include "ui/kit/shadow_properties.h"

#include <QBoxLayout>
#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace qox::kit {

// A view whose look is its layer: background colour, border and the top-first corner rule.
// Setters store, then act; the layer is rebuilt from the properties at every paint, as a
// layer-updating view does at each display, and again when the palette changes.
class TopFirstLayerWidget : public QWidget {
  public:
    explicit TopFirstLayerWidget(QWidget* parent = nullptr);

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool topCorners() const { return topCorners_; }
    void setTopCorners(bool on);
    bool bottomCorners() const { return bottomCorners_; }
    void setBottomCorners(bool on);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

    // The layer as last rebuilt.
    const LayerStyle& layer() const { return layer_; }
    void updateLayer();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void appearanceChanged() {}

  private:
    void rebuildLayer();

    std::optional<QColor> backgroundColor_;
    double cornerRadius_ = 0;
    bool topCorners_ = false;
    bool bottomCorners_ = false;
    double borderWidth_ = 0;
    QColor borderColor_ = Qt::transparent;
    LayerStyle layer_;
};

// A plain styled view with an optional shadow that is never taken away.
class CustomView : public TopFirstLayerWidget, public ShadowProperties {
  public:
    explicit CustomView(QWidget* parent = nullptr);

    void addShadow();

  protected:
    void appearanceChanged() override;
    void shadowChanged() override { addShadow(); }
};

// Adds a view to a stack's row or column, shown at once as a stack view shows it.
void addArrangedView(QBoxLayout& stack, QWidget* view);

// A styled row or column of views.
class CustomStackView : public TopFirstLayerWidget {
  public:
    explicit CustomStackView(QWidget* parent = nullptr,
                             Qt::Orientation orientation = Qt::Horizontal);

    void addArrangedSubview(QWidget* view);
    // Kept for the storyboard key; the rule never reads it.
    bool leftCorners() const { return leftCorners_; }
    void setLeftCorners(bool on);

  private:
    QBoxLayout* stack_;
    bool leftCorners_ = false;
};

}  // namespace qox::kit
