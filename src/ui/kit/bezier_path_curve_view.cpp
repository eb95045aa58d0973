/*
 * Draws a curve in two phases driven by repaints. An armed paint copies the current settings into
 * a shape layer and starts the stroke animation; a timer of the same duration then starts the
 * looping dash animation. Both animations only change numbers in the layer and request an update,
 * and painting reads the layer. Changed settings therefore don't alter the shown curve until the
 * next armed paint, and neither setters nor arming request that paint.
 */
#include "ui/kit/bezier_path_curve_view.h"

#include "platform/qt/qt_timer_scheduler.h"

#include <QPainter>
#include <QVariantAnimation>

#include <chrono>
#include <numeric>

namespace qox::kit {

namespace {

// The first `fraction` of the path by length, as a polyline fine enough for a short curve.
QPainterPath partialPath(const QPainterPath& path, double fraction) {
    constexpr int kSteps = 96;
    QPainterPath part;
    if (fraction <= 0 || path.isEmpty()) return part;
    part.moveTo(path.pointAtPercent(0));
    // A fraction of 0.5 gives 48 segments; the minimum of one keeps a tiny fraction from dividing
    // by zero steps below.
    const int steps = std::max(1, static_cast<int>(kSteps * std::min(fraction, 1.0)));
    for (int i = 1; i <= steps; ++i) {
        part.lineTo(path.pointAtPercent(std::min(fraction, 1.0) * i / steps));
    }
    return part;
}

}  // namespace

BezierPathCurveView::BezierPathCurveView(QWidget* parent)
    : QWidget(parent), scheduler_(std::make_shared<platform::QtTimerScheduler>(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

BezierPathCurveView::~BezierPathCurveView() {
    // The pending callback captures this view, so it must not fire after destruction.
    dashStart_.cancel();
}

void BezierPathCurveView::setTimerScheduler(std::shared_ptr<platform::TimerScheduler> scheduler) {
    // A dash start still pending is dropped, not moved to the new scheduler.
    dashStart_.cancel();
    scheduler_ = std::move(scheduler);
}

void BezierPathCurveView::paintEvent(QPaintEvent*) {
    if (isFromDashboard_) {
        // Disarmed before the pass, so the repaints that the animation requests don't restart the
        // curve.
        isFromDashboard_ = false;
        drawingPass();
    }
    if (!shapeLayer_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(shapeLayer_->color, shapeLayer_->thickness);
    pen.setCapStyle(Qt::FlatCap);
    if (!shapeLayer_->dashPattern.empty() && shapeLayer_->thickness > 0) {
        // Qt measures dashes in pen widths.
        QList<qreal> dashes;
        for (double length : shapeLayer_->dashPattern) {
            // With thickness 3, a 4 pixel dash becomes 1.33 pen widths.
            dashes.append(length / shapeLayer_->thickness);
        }
        // Qt needs an even number of entries, so {4, 2, 1} becomes {4, 2, 1, 4, 2, 1}.
        if (dashes.size() % 2 == 1) dashes.append(dashes);
        pen.setDashPattern(dashes);
        pen.setDashOffset(shapeLayer_->dashPhase / shapeLayer_->thickness);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(partialPath(shapeLayer_->path, shapeLayer_->strokeEnd));
}

void BezierPathCurveView::drawingPass() {
    stopAnimations();
    QPainterPath path(startPoint_);
    // Serves as both control points, so the curve bends towards it without touching it: from (0,
    // 100) to (200, 100) with altitude 20 it is (100, 80), and the curve peaks at y 85.
    const QPointF control((startPoint_.x() + endPoint_.x()) / 2, startPoint_.y() - altitude_);
    path.cubicTo(control, control, endPoint_);
    shapeLayer_ = ShapeLayer{path, color_, thickness_, dashPattern_, 0, 0};
    ++drawingPasses_;
    animateCurve();
}

void BezierPathCurveView::stopAnimations() {
    // Stopping also deletes the animation, and the QPointer then clears itself.
    if (drawing_) drawing_->stop();
    if (dash_) dash_->stop();
}

void BezierPathCurveView::animateCurve() {
    const int milliseconds = static_cast<int>(duration_ * 1000);
    auto* drawing = new QVariantAnimation(this);
    drawing->setStartValue(0.0);
    drawing->setEndValue(1.0);
    drawing->setDuration(milliseconds);
    drawing->setEasingCurve(QEasingCurve::InOutCubic);
    connect(drawing, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (shapeLayer_) shapeLayer_->strokeEnd = value.toDouble();
        update();
    });
    drawing_ = drawing;
    drawing->start(QAbstractAnimation::DeleteWhenStopped);

    // The dashes start once the line is drawn, on whatever curve is shown by then.
    const double cycle = std::accumulate(dashPattern_.begin(), dashPattern_.end(), 0.0);
    // The default pattern {4, 4} gives a cycle of 8. Running the phase from 8 down to 0 moves the
    // dashes towards the end point, and both ends look alike, so the loop has no visible jump.
    dashStart_ = scheduler_->scheduleOnce(
        std::chrono::milliseconds(milliseconds), [this, cycle, milliseconds] {
            if (!shapeLayer_) return;
            // Timer and animation may not end together; stopping here keeps a late value from
            // shortening the completed stroke.
            if (drawing_) drawing_->stop();
            shapeLayer_->strokeEnd = 1;
            if (dash_) dash_->stop();
            auto* dash = new QVariantAnimation(this);
            dash->setStartValue(cycle);
            dash->setEndValue(0.0);
            dash->setDuration(std::max(1, milliseconds));
            dash->setLoopCount(-1);
            connect(dash, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                if (shapeLayer_) shapeLayer_->dashPhase = value.toDouble();
                update();
            });
            dash_ = dash;
            dash->start(QAbstractAnimation::DeleteWhenStopped);
        });
}

}  // namespace qox::kit
