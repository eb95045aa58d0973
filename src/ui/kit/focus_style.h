#pragma once

#include <QProxyStyle>

class QPainter;
class QRectF;

namespace qox::kit {

// The kit's focus ring: just inside the bounds, in the theme's accent.
void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius);

// Fusion, plus the focus ring it leaves out: a flat push button (an icon or a link-like text)
// holding the keyboard focus gets the kit's ring, as every other control shows its focus.
class FocusStyle : public QProxyStyle {
  public:
    // Takes `base` (Fusion when none).
    explicit FocusStyle(QStyle* base = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace qox::kit
