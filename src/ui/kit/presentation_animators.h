#pragma once

#include "ui/kit/segue_registry.h"

#include <QAbstractAnimation>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace qox::kit {

// A presenting view that wants to hear when a bottom panel has gone.
class TransitionAnimatorNotifiable {
  public:
    virtual ~TransitionAnimatorNotifiable() = default;
    virtual void transitionDidDismiss() = 0;
};

// The view's current drawing at its size; null for a view with empty bounds.
QPixmap snapshotImage(QWidget* view);

// A snapshot stand-in for a panel while it moves: drawn at an opacity, scaled about an anchor
// (a fraction of its size) and rotated; it takes no input. A bleed makes the overlay that much
// larger on every side than the snapshot it draws, so an overshooting or turning snapshot stays
// whole; the anchor is then a fraction of the snapshot's own rectangle.
class SnapshotOverlay : public QWidget {
  public:
    SnapshotOverlay(const QPixmap& snapshot, QWidget* parent);

    void setOpacity(double opacity);
    void setScale(double scale);
    void setRotation(double radians);
    void setAnchor(QPointF anchor) { anchor_ = anchor; }
    void setBleed(int bleed);
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    // Where the snapshot sits unscaled, in the parent's coordinates, and the bounds of what
    // is drawn now, in the overlay's own.
    QRect snapshotGeometry() const;
    QRectF drawnRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRectF target() const;
    QTransform transform() const;

    QPixmap snapshot_;
    double opacity_ = 1;
    double scale_ = 1;
    double rotation_ = 0;
    QPointF anchor_{0.5, 0.5};
    int bleed_ = 0;
};

// The animators share their last running animation, so tests can run it to its end.
class PresentationAnimator : public SegueAnimator {
  public:
    QAbstractAnimation* running() const { return running_; }

  protected:
    QPointer<QAbstractAnimation> running_;
};

// The connection detail slides up from below the bottom edge while fading in (0.4 s, ease
// out), tucked under the three topmost children; it leaves the same way in 0.3 s.
class ConnectionDetailAnimator : public PresentationAnimator {
  public:
    void present(QWidget* source, QWidget* destination, std::function<void()> done) override;
    void dismiss(QWidget* destination, std::function<void()> done) override;
};

// The feedback panel springs open from its bottom-right corner, then gets a small rotating
// nudge; it closes by shrinking into that corner.
class FeedbackAnimator : public PresentationAnimator {
  public:
    void present(QWidget* source, QWidget* destination, std::function<void()> done) override;
    void dismiss(QWidget* destination, std::function<void()> done) override;
};

// A bottom panel zooms in from its snapshot (0.25 s) and becomes live only then; it leaves
// as a shrinking snapshot (0.15 s), after which its presenter hears transitionDidDismiss().
class BottomAnimator : public PresentationAnimator {
  public:
    void present(QWidget* source, QWidget* destination, std::function<void()> done) override;
    void dismiss(QWidget* destination, std::function<void()> done) override;
};

// Gives "segueConnectionDetail", "segueFeedback", "segueDashboardFirst", "segueRecent" and
// "segueCancel" their animators.
void registerPresentationAnimators(SegueRegistry& registry);

}  // namespace qox::kit
