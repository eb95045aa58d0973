/*
 * Moves panels in and out of a presenting widget by animating a picture of them while the real
 * panel stays hidden. Each present() gives the panel its final frame, grabs it, hides it and
 * animates a SnapshotOverlay; at the end the overlay goes, the panel shows and the done callback
 * runs. Each dismiss() starts from the panel's current frame and ends with it hidden and without a
 * parent. If no snapshot can be taken, the same end state is reached at once, with no animation.
 */
#include "ui/kit/presentation_animators.h"

#include "ui/kit/qt_geometry.h"
#include "ui/kit/transition_geometry.h"

#include <QLayout>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qox::kit {

namespace {

constexpr int kDetailPresentMs = 400;
constexpr int kDetailDismissMs = 300;
constexpr int kFeedbackCloseMs = 250;  // the platform's default transaction length
constexpr int kNudgeMs = 300;          // one way; the nudge plays back as long again
constexpr int kBottomPresentMs = 250;
constexpr int kBottomDismissMs = 150;
constexpr double kBottomInset = 5;
constexpr double kBottomStartOpacity = 0.25;
const Spring kOpenSpring{};           // the platform's default spring
const Spring kNudgeSpring{1, 1, 10};  // stiffness 1: a slight sway, not a half-turn
// Room around the springing feedback snapshot, as a fraction of its larger side: the default
// spring overshoots by about a sixth, and the nudge turns it a little further.
constexpr double kFeedbackBleed = 0.25;

// Linear in all four values: x going from 10 to 30 at t 0.25 gives 15. Nothing clamps t, so a
// value past 1 would overshoot the target frame.
Rect mix(const Rect& from, const Rect& to, double t) {
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return {lerp(from.x, to.x), lerp(from.y, to.y), lerp(from.width, to.width),
            lerp(from.height, to.height)};
}

// S's frame in its parent; a window is its own origin.
Rect frameOf(QWidget* source) {
    return toKitRect(source->isWindow() ? QRect(QPoint(), source->size()) : source->geometry());
}

// S's children bottom first, without the panel itself and without transition overlays.
std::vector<QWidget*> childrenBesides(QWidget* source, QWidget* panel) {
    std::vector<QWidget*> result;
    for (QWidget* child : source->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Dialogs owned by the source are also its direct children, but as windows they take no
        // part in the stacking order inside it.
        if (child == panel || child->isWindow()) continue;
        if (dynamic_cast<SnapshotOverlay*>(child) != nullptr) continue;
        result.push_back(child);
    }
    return result;
}

// Takes the panel out of its presenter, ready for the segue to let it go.
void detach(QWidget* panel) {
    // Only unparents the panel and deletes nothing; from here on the presenter no longer destroys
    // it. A null panel, one already destroyed during the animation, is accepted.
    if (panel == nullptr) return;
    panel->hide();
    panel->setParent(nullptr);
}

// Qt restacks siblings only, so both widgets must already have the same parent. Without a widget
// to go under, the view drops below all its siblings.
void stackBelow(QWidget* view, QWidget* above) {
    if (above != nullptr) {
        view->stackUnder(above);
    } else {
        view->lower();
    }
}

// Runs `step` with the eased progress from 0 to 1 over `ms`, then `finish`. The animation
// lives with `owner`, so nothing runs once the overlay is gone.
QAbstractAnimation* animate(QWidget* owner, int ms, QEasingCurve easing,
                            std::function<void(double)> step, std::function<void()> finish) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    // With the owner as context the connection ends with it: if the overlay is destroyed halfway,
    // `finish`, and any done callback inside it, never runs.
    QObject::connect(animation, &QAbstractAnimation::finished, owner, std::move(finish));
    // The animation deletes itself once it ends, so a caller that keeps the pointer needs a
    // QPointer, as running_ is, to see it turn null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

SnapshotOverlay* makeOverlay(QWidget* source, const QPixmap& snapshot, const Rect& frame,
                             double opacity) {
    auto* overlay = new SnapshotOverlay(snapshot, source);
    overlay->setGeometry(toQRect(frame));
    overlay->setOpacity(opacity);
    overlay->show();
    return overlay;
}

void moveOverlay(SnapshotOverlay* overlay, const Rect& frame, double opacity) {
    overlay->setGeometry(toQRect(frame));
    overlay->setOpacity(opacity);
}

// The end of a presentation: the snapshot goes, `settle` (when given) puts the panel in its
// final place, the panel shows, then `done`.
std::function<void()> endPresentation(SnapshotOverlay* overlay, QPointer<QWidget> panel,
                                      std::function<void()> done,
                                      std::function<void(QWidget&)> settle = {}) {
    // The panel may be destroyed while its picture moves; the QPointer then skips the panel steps,
    // yet done() still runs so the segue can complete. The overlay is only scheduled for deletion,
    // because this closure runs from an animation that the overlay owns.
    return [overlay, panel, done, settle] {
        overlay->deleteLater();
        overlay->hide();
        if (panel) {
            if (settle) settle(*panel);
            panel->show();
        }
        done();
    };
}

// The end of a dismissal: the snapshot goes, the panel leaves its presenter, then `done`.
std::function<void()> endDismissal(SnapshotOverlay* overlay, QPointer<QWidget> panel,
                                   std::function<void()> done) {
    return [overlay, panel, done] {
        overlay->deleteLater();
        overlay->hide();
        detach(panel);
        done();
    };
}

}  // namespace

QPixmap snapshotImage(QWidget* view) {
    if (view == nullptr || view->size().isEmpty()) return {};
    view->ensurePolished();
    // A panel that has not been shown yet may have a pending layout. Activating it places the
    // children before they are drawn, or the picture could show them in the wrong spots.
    if (view->layout() != nullptr) view->layout()->activate();
    return view->grab();
}

SnapshotOverlay::SnapshotOverlay(const QPixmap& snapshot, QWidget* parent)
    : QWidget(parent), snapshot_(snapshot) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void SnapshotOverlay::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void SnapshotOverlay::setScale(double scale) {
    scale_ = scale;
    update();
}

void SnapshotOverlay::setRotation(double radians) {
    rotation_ = radians;
    update();
}

// Takes off the old bleed before adding the new one, so the snapshot keeps its place and repeated
// calls do not add up. A 200 by 100 snapshot at (50, 50) with a bleed of 50 gets an overlay of 300
// by 200 at (0, 0). The overlay needs its geometry before this call, as a later setGeometry would
// set the outer rectangle.
void SnapshotOverlay::setBleed(int bleed) {
    const QRect inner = geometry().adjusted(bleed_, bleed_, -bleed_, -bleed_);
    bleed_ = bleed;
    setGeometry(inner.adjusted(-bleed, -bleed, bleed, bleed));
}

QRectF SnapshotOverlay::target() const {
    return QRectF(rect()).adjusted(bleed_, bleed_, -bleed_, -bleed_);
}

// QTransform applies the last call to a point first: the pivot moves to the origin, then come
// scale and rotation, then the move back. With a 200 by 100 box, no bleed, anchor (1, 1) and scale
// 0.5, the picture covers (100, 50) to (200, 100), so its bottom-right corner stays put.
QTransform SnapshotOverlay::transform() const {
    const QRectF box = target();
    const QPointF pivot(box.x() + anchor_.x() * box.width(), box.y() + anchor_.y() * box.height());
    QTransform transform;
    transform.translate(pivot.x(), pivot.y());
    transform.rotate(-rotation_ * 180 / std::numbers::pi);  // counter-clockwise, as a layer turns
    transform.scale(scale_, scale_);
    transform.translate(-pivot.x(), -pivot.y());
    return transform;
}

QRect SnapshotOverlay::snapshotGeometry() const {
    return geometry().adjusted(bleed_, bleed_, -bleed_, -bleed_);
}

// For a turned snapshot this is the upright box around it, which is larger than the picture
// itself.
QRectF SnapshotOverlay::drawnRect() const {
    return transform().mapRect(target());
}

void SnapshotOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setTransform(transform());
    painter.drawPixmap(target(), snapshot_, QRectF(snapshot_.rect()));
}

void ConnectionDetailAnimator::present(QWidget* source, QWidget* destination,
                                       std::function<void()> done) {
    const Rect sourceFrame = frameOf(source);
    const Rect panelFrame = toKitRect(destination->geometry());
    const Rect start = belowBottomEdgeFrame(sourceFrame, panelFrame);
    const Rect end = bottomEdgeFrame(sourceFrame, panelFrame);

    const auto children = childrenBesides(source, destination);
    const auto index = detailInsertionIndex(children.size());
    QWidget* above = index ? children[*index] : nullptr;  // fewer than three: below all
    stackBelow(destination, above);
    // The final frame is set before the grab, so the picture has the size the panel will have at
    // the end and nothing jumps when the two are swapped.
    destination->setGeometry(toQRect(end));
    const QPixmap snapshot = snapshotImage(destination);
    if (snapshot.isNull()) {
        destination->show();
        done();
        return;
    }
    destination->hide();
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, start, 0);
    stackBelow(overlay, above);
    QPointer<QWidget> panel(destination);
    running_ = animate(
        overlay, kDetailPresentMs, QEasingCurve::OutCubic,
        [overlay, start, end](double t) { moveOverlay(overlay, mix(start, end, t), t); },
        endPresentation(overlay, panel, done,
                        [end](QWidget& shown) { shown.setGeometry(toQRect(end)); }));
}

void ConnectionDetailAnimator::dismiss(QWidget* destination, std::function<void()> done) {
    QWidget* source = destination->parentWidget();
    const QPixmap snapshot = snapshotImage(destination);
    if (source == nullptr || snapshot.isNull()) {
        detach(destination);
        done();
        return;
    }
    const Rect frame = toKitRect(destination->geometry());
    // The top edge ends level with the source's bottom edge, just out of sight: in a source 600
    // high, a panel at y 420 travels to y 600.
    const Rect end{frame.x, static_cast<double>(source->height()), frame.width, frame.height};
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, frame, 1);
    // A new child starts on top of its siblings. Placed right under the panel before that is
    // hidden, the picture keeps the panel's depth, so whatever covered the panel still covers it.
    overlay->stackUnder(destination);
    destination->hide();
    QPointer<QWidget> panel(destination);
    running_ = animate(
        overlay, kDetailDismissMs, QEasingCurve::OutCubic,
        [overlay, frame, end](double t) { moveOverlay(overlay, mix(frame, end, t), 1 - t); },
        endDismissal(overlay, panel, done));
}

void FeedbackAnimator::present(QWidget* source, QWidget* destination, std::function<void()> done) {
    const auto children = childrenBesides(source, destination);
    QWidget* last = children.empty() ? nullptr : children.back();
    const Rect frame = feedbackFrame(
        frameOf(source), toKitRect(destination->geometry()),
        last != nullptr ? std::optional<Rect>(toKitRect(last->geometry())) : std::nullopt);
    destination->setGeometry(toQRect(frame));
    stackBelow(destination, last);
    const QPixmap snapshot = snapshotImage(destination);
    if (snapshot.isNull()) {
        destination->show();
        done();
        return;
    }
    destination->hide();
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, frame, 1);
    overlay->setAnchor({1, 1});
    // The larger side sets the room for both directions: a 300 by 200 frame gets a bleed of 75,
    // making the overlay 450 by 350.
    overlay->setBleed(
        static_cast<int>(std::ceil(kFeedbackBleed * std::max(frame.width, frame.height))));
    // The overlay was shown at full scale, so this has to happen before control returns to the
    // event loop, or the whole panel could flash up first.
    overlay->setScale(0);
    stackBelow(overlay, last);

    QPointer<QWidget> panel(destination);
    auto finish = endPresentation(overlay, panel, done);
    // Serves as the finish step of the opening animation, and `finish` is handed on to the second
    // one, so done() waits for both. running_ changes to the new animation here, so whoever runs
    // it to its end has to do so twice.
    auto nudge = [this, overlay, finish] {
        running_ = animate(
            overlay, 2 * kNudgeMs, QEasingCurve::Linear,
            [overlay](double t) {
                const double seconds = 2 * kNudgeMs / 1000.0 * t;
                const double oneWay = kNudgeMs / 1000.0;
                // Folds the time back at the halfway point so the sway retraces itself. Of 600 ms
                // in all, t 0.25 and t 0.75 both give 0.15 s, hence the same angle.
                const double played = seconds <= oneWay ? seconds : 2 * oneWay - seconds;
                overlay->setRotation(std::numbers::pi / 4 * springFraction(kNudgeSpring, played));
            },
            finish);
    };
    // The spring decides how long the opening takes. The easing stays linear because t times
    // `settle` is real time for the spring; another curve would distort its motion.
    const double settle = springSettlingSeconds(kOpenSpring);
    running_ = animate(
        overlay, static_cast<int>(settle * 1000), QEasingCurve::Linear,
        [overlay, settle](double t) { overlay->setScale(springFraction(kOpenSpring, settle * t)); },
        nudge);
}

void FeedbackAnimator::dismiss(QWidget* destination, std::function<void()> done) {
    QWidget* source = destination->parentWidget();
    const QPixmap snapshot = snapshotImage(destination);
    if (source == nullptr || snapshot.isNull()) {
        detach(destination);
        done();
        return;
    }
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, toKitRect(destination->geometry()), 1);
    // The same corner as in present(). No bleed is needed here, since the scale only falls from 1
    // to 0 and the picture stays within its frame.
    overlay->setAnchor({1, 1});
    overlay->stackUnder(destination);
    destination->hide();
    QPointer<QWidget> panel(destination);
    running_ = animate(
        overlay, kFeedbackCloseMs, QEasingCurve::Linear,
        [overlay](double t) { overlay->setScale(1 - t); }, endDismissal(overlay, panel, done));
}

void BottomAnimator::present(QWidget* source, QWidget* destination, std::function<void()> done) {
    const Rect frame = bottomEdgeFrame(frameOf(source), toKitRect(destination->geometry()));
    destination->setGeometry(toQRect(frame));
    const QPixmap snapshot = snapshotImage(destination);
    if (snapshot.isNull()) {
        destination->show();
        destination->raise();
        done();
        return;
    }
    // The real panel joins only when the zoom is over, so it takes no input before that.
    destination->hide();
    const Rect start = insetFrame(frame, kBottomInset);
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, start, kBottomStartOpacity);
    overlay->raise();
    QPointer<QWidget> panel(destination);
    running_ = animate(
        overlay, kBottomPresentMs, QEasingCurve::OutCubic,
        [overlay, start, frame](double t) {
            // The eased progress drives size and opacity together: at t 0.5 the opacity is 0.25 +
            // 0.75 * 0.5 = 0.625, and at 1 it is full.
            moveOverlay(overlay, mix(start, frame, t),
                        kBottomStartOpacity + (1 - kBottomStartOpacity) * t);
        },
        endPresentation(overlay, panel, done, [](QWidget& shown) { shown.raise(); }));
}

void BottomAnimator::dismiss(QWidget* destination, std::function<void()> done) {
    // Kept as a QPointer because notify() runs after done(), which may have destroyed the
    // presenter. The cast of a null pointer gives null, so a missing presenter and one without the
    // interface are both passed over.
    QPointer<QWidget> source = destination->parentWidget();
    auto notify = [source] {
        if (auto* notifiable = dynamic_cast<TransitionAnimatorNotifiable*>(source.data())) {
            notifiable->transitionDidDismiss();
        }
    };
    const QPixmap snapshot = snapshotImage(destination);
    if (source == nullptr || snapshot.isNull()) {
        detach(destination);
        done();
        // Follows done() here as in the animated path, so a presenter sees the same order either
        // way.
        notify();
        return;
    }
    const Rect frame = toKitRect(destination->geometry());
    const Rect end = insetFrame(frame, kBottomInset);
    SnapshotOverlay* overlay = makeOverlay(source, snapshot, frame, 1);
    overlay->raise();
    destination->hide();
    QPointer<QWidget> panel(destination);
    running_ = animate(
        overlay, kBottomDismissMs, QEasingCurve::Linear,
        [overlay, frame, end](double t) {
            // Fades to 0.25 rather than to nothing; endDismissal then removes the rest in one
            // step.
            moveOverlay(overlay, mix(frame, end, t), 1 - (1 - kBottomStartOpacity) * t);
        },
        endDismissal(overlay, panel, [done, notify] {
            done();
            notify();
        }));
}

void registerPresentationAnimators(SegueRegistry& registry) {
    registry.setAnimator("segueConnectionDetail", std::make_shared<ConnectionDetailAnimator>());
    registry.setAnimator("segueFeedback", std::make_shared<FeedbackAnimator>());
    // Each identifier gets an animator of its own, so a transition on one does not overwrite the
    // running_ of another.
    for (const char* identifier : {"segueDashboardFirst", "segueRecent", "segueCancel"}) {
        registry.setAnimator(identifier, std::make_shared<BottomAnimator>());
    }
}

}  // namespace qox::kit
