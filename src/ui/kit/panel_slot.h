#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

namespace qox::kit {

// A transition the screens share. Two panels sharing one clipped slot, one of them at rest in it. A
// change slides the shown panel down out of the slot (0.3 s, ease in) and hides it; 0.3 s after the
// change began the other one slides up into place (0.3 s, ease out). A change during a slide starts
// from where the panels are, so the last one asked for is the one left at rest.
class PanelSlot : public QWidget {
  public:
    static constexpr int kSlideMs = 300;

    PanelSlot(QWidget* first, QWidget* second, QWidget* parent = nullptr);

    // Rests `panel` in the slot at once, ending any slide.
    void place(QWidget* panel);
    // Slides to `panel`; at once while the slot is not on screen.
    void slideTo(QWidget* panel);

    QWidget* target() const { return target_; }
    // The slide under way, so tests can run it to its end; none at rest.
    QAbstractAnimation* running() const { return running_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* other(QWidget* panel) const { return panel == first_ ? second_ : first_; }
    void rest();

    QWidget* first_;
    QWidget* second_;
    QWidget* target_;
    QPointer<QAbstractAnimation> running_;
};

}  // namespace qox::kit
