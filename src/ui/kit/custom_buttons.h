#pragma once

#include <QColor>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

#include <optional>

namespace qox::kit {

// Fill with rounded corners, icon and title centred, and the focus ring: the face the kit's
// buttons share. Without a title colour the palette's button text applies.
// Hovered, held down and disabled look different: the fill lightens under the pointer and
// darkens while held (a clear fill gets a light wash instead), and a disabled face is faded.
void paintButtonFace(QPushButton& button, const QColor& fill, double radius,
                     const std::optional<QColor>& titleColor);

// The fill for the button's state: normal, hovered or held down.
QColor stateFill(const QPushButton& button, const QColor& fill);

// Enter and Return click a focused button, as Space does; true when the key was taken.
bool activateOnEnter(QPushButton& button, QKeyEvent* event);

// A button that can swap to a hover image while the pointer is over it. Like every designable
// property, `hoverable` acts only when set: a new button does not react to the pointer until
// setHoverable(true) adds its tracking.
class KwButton : public QPushButton {
  public:
    explicit KwButton(QWidget* parent = nullptr);

    bool hoverable() const { return hoverable_; }
    void setHoverable(bool on);
    bool revertOnClick() const { return revertOnClick_; }
    void setRevertOnClick(bool on) { revertOnClick_ = on; }
    QIcon normalImage() const { return normalImage_; }
    void setNormalImage(const QIcon& image) { normalImage_ = image; }
    QIcon hoverImage() const { return hoverImage_; }
    void setHoverImage(const QIcon& image) { hoverImage_ = image; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    std::optional<QColor> titleColor() const { return titleColor_; }
    void setTitleColor(std::optional<QColor> color);
    QString title() const { return text(); }
    void setTitle(const QString& title);
    bool pointingHandCursor() const { return pointingHandCursor_; }
    void setPointingHandCursor(bool on);
    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);

    // Pointer tracking areas: at most one, added and removed by setHoverable.
    int trackingAreaCount() const { return trackingAreas_; }
    // The colour the title is drawn in; the last one applied stays when titleColor is unset.
    std::optional<QColor> appliedTitleColor() const { return appliedTitleColor_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyTitleColor();

    bool hoverable_ = true;
    bool revertOnClick_ = false;
    QIcon normalImage_;
    QIcon hoverImage_;
    double cornerRadius_ = 0;
    std::optional<QColor> titleColor_;
    std::optional<QColor> appliedTitleColor_;
    bool pointingHandCursor_ = false;
    std::optional<QColor> backgroundColor_;
    int trackingAreas_ = 0;
};

// A filled button with corners rounded to a tenth of its height and an optional blue gradient.
class CustomButton : public QPushButton {
  public:
    explicit CustomButton(QWidget* parent = nullptr);

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);
    bool roundCorners() const { return roundCorners_; }
    void setRoundCorners(bool on);
    bool enableGradient() const { return enableGradient_; }
    void setEnableGradient(bool on);

    double layerCornerRadius() const { return layerRadius_; }
    // Each setEnableGradient(true) adds one; they stack exactly, so one is painted.
    int gradientLayerCount() const { return gradientLayers_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QColor> backgroundColor_;
    bool roundCorners_ = false;
    bool enableGradient_ = false;
    double layerRadius_ = 0;
    int gradientLayers_ = 0;
};

// A side-menu entry showing `currentColor`, which its screen switches between the selected
// and the deselected colour. It starts clear.
class SupportButton : public QPushButton {
  public:
    explicit SupportButton(QWidget* parent = nullptr);

    std::optional<QColor> selectedColor() const { return selectedColor_; }
    void setSelectedColor(std::optional<QColor> color);
    std::optional<QColor> deselectedColor() const { return deselectedColor_; }
    void setDeselectedColor(std::optional<QColor> color);
    double round() const { return round_; }
    void setRound(double radius) { round_ = radius; }
    bool roundCorners() const { return roundCorners_; }
    void setRoundCorners(bool on);
    QColor currentColor() const { return currentColor_; }
    void setCurrentColor(const QColor& color);

    double layerCornerRadius() const { return layerRadius_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QColor> selectedColor_;
    std::optional<QColor> deselectedColor_;
    double round_ = 0;
    bool roundCorners_ = false;
    QColor currentColor_ = Qt::transparent;
    double layerRadius_ = 0;
};

}  // namespace qox::kit
