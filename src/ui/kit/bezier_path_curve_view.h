#pragma once

#include "platform/timer_scheduler.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <QVariantAnimation>

namespace qox::kit {

// One dashed curve from startPoint to endPoint, bent towards a point halfway across and
// `altitude` above the start. Its owner arms it (isFromDashboard); the next paint then draws it
// progressively over `duration`, after which the dashes keep flowing from start to end.
// Points are in widget coordinates (y down), so "above" is a smaller y.
class BezierPathCurveView : public QWidget {
  public:
    // The curve on screen: its path and look, and how far the stroke and dashes have run.
    struct ShapeLayer {
        QPainterPath path;
        QColor color;
        double thickness = 3;
        std::vector<double> dashPattern;
        double strokeEnd = 0;
        double dashPhase = 0;
    };

    explicit BezierPathCurveView(QWidget* parent = nullptr);
    ~BezierPathCurveView() override;

    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point) { startPoint_ = point; }
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point) { endPoint_ = point; }
    QColor color() const { return color_; }
    void setColor(const QColor& color) { color_ = color; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double altitude() const { return altitude_; }
    void setAltitude(double altitude) { altitude_ = altitude; }
    double thickness() const { return thickness_; }
    void setThickness(double thickness) { thickness_ = thickness; }
    const std::vector<double>& dashPattern() const { return dashPattern_; }
    void setDashPattern(std::vector<double> pattern) { dashPattern_ = std::move(pattern); }
    bool isFromDashboard() const { return isFromDashboard_; }
    void setIsFromDashboard(bool armed) { isFromDashboard_ = armed; }
    const std::optional<ShapeLayer>& shapeLayer() const { return shapeLayer_; }

    // Runs the drawing and, `duration` later, the endless dash animation.
    void animateCurve();
    // How many armed paints drew a curve.
    int drawingPasses() const { return drawingPasses_; }
    bool dashing() const { return dash_ != nullptr; }
    void setTimerScheduler(std::shared_ptr<platform::TimerScheduler> scheduler);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawingPass();
    void stopAnimations();

    QPointF startPoint_;
    QPointF endPoint_;
    QColor color_ = Qt::black;
    double duration_ = 2;
    double altitude_ = 20;
    double thickness_ = 3;
    std::vector<double> dashPattern_{4, 4};
    bool isFromDashboard_ = false;
    std::optional<ShapeLayer> shapeLayer_;

    int drawingPasses_ = 0;
    std::shared_ptr<platform::TimerScheduler> scheduler_;
    platform::TimerHandle dashStart_;
    QPointer<QVariantAnimation> drawing_;
    QPointer<QVariantAnimation> dash_;
};

}  // namespace qox::kit
