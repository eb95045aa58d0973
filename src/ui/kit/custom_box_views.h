#pragma once

#include "ui/kit/layer_style.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace qox::kit {

// A box whose "shadow" is a thin dark-grey border; once on, it stays.
class CustomBoxView : public QWidget {
  public:
    explicit CustomBoxView(QWidget* parent = nullptr);

    bool isAddShadow() const { return isAddShadow_; }
    void setIsAddShadow(bool on);
    void addShadow();

    const LayerStyle& layer() const { return layer_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isAddShadow_ = false;
    LayerStyle layer_;
};

// A panel on "BottomColor" (whatever backgroundColor says) with a 12 radius on the corners
// the paired rule picks, an optional image as its contents and a soft shadow.
class CustomBoxView2 : public QWidget {
  public:
    static constexpr double kCornerRadius = 12;

    explicit CustomBoxView2(QWidget* parent = nullptr);

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);
    QPixmap backgroundImagee() const { return backgroundImagee_; }
    void setBackgroundImagee(const QPixmap& image);
    bool topCorners() const { return topCorners_; }
    void setTopCorners(bool on);
    bool bottomCorners() const { return bottomCorners_; }
    void setBottomCorners(bool on);
    bool leftCorners() const { return leftCorners_; }
    void setLeftCorners(bool on);
    bool isAddShadow() const { return isAddShadow_; }
    void setIsAddShadow(bool on);

    void addShadow();
    void updateLayer();
    const LayerStyle& layer() const { return layer_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebuildLayer();

    std::optional<QColor> backgroundColor_;
    QPixmap backgroundImagee_;
    bool topCorners_ = true;
    bool bottomCorners_ = true;
    bool leftCorners_ = false;
    bool isAddShadow_ = false;
    LayerStyle layer_;
};

}  // namespace qox::kit
