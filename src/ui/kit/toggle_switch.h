#pragma once

#include <QAbstractButton>

namespace qox::kit {

// The on/off switch of the settings pages and the connect screen: a rounded track in the
// theme's colour with a white knob. Space or Enter toggles it; the focus ring shows only when
// the keyboard brought the focus; a disabled switch is drawn faded. Its screen names it for
// assistive technology (the title beside it).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    // The track is 40 x 22; the ring goes round it, a pixel off.
    static constexpr QSize kSize{46, 28};
    static constexpr double kRingRoom = 3;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return kSize; }
    QSize minimumSizeHint() const override { return kSize; }
    // Whether the focus ring is drawn: focused, and the focus came from the keyboard.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    bool keyboardFocus_ = false;
};

}  // namespace qox::kit
