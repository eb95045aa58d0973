// One traffic sample posted on another thread (as the SDK does) until the traffic labels of the
// connect screen, or of its open detail panel, show the new numbers and Qt has repainted them on
// the window (its own repaint of what changed, as on screen), against one forced repaint of a
// bare widget of the screen's size. Target: at most three times the bare repaint.
#include "platform/main_queue.h"
#include "platform/notification_center.h"
#include "platform/qt/qt_main_queue.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_detail_controller.h"
#include "ui/kit/theme.h"
#include "widget_settle.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace qox;

constexpr QSize kScreen(680, 700);

// A thread that posts one sample per request, standing in for the SDK's callback thread. It
// waits awake, as the SDK's thread is already running when its own timer fires: the measured
// time starts with the post, not with this bench waking a sleeping thread.
class SdkThread {
  public:
    explicit SdkThread(platform::NotificationCenter& center)
        : center_(center), thread_([this] { run(); }) {}
    ~SdkThread() {
        stop_ = true;
        thread_.join();
    }
    void post(dashboard::TrafficSample sample) {
        sample_ = sample;
        pending_.store(true, std::memory_order_release);
    }

  private:
    void run() {
        while (!stop_) {
            if (!pending_.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            const auto sample = sample_;
            pending_.store(false, std::memory_order_relaxed);
            center_.post(dashboard::kVPNTransmittedPackets, std::any(sample));
        }
    }
    platform::NotificationCenter& center_;
    dashboard::TrafficSample sample_;
    std::atomic<bool> pending_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The text each watched label last painted.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(const std::vector<QLabel*>& labels) {
        for (QLabel* label : labels) label->installEventFilter(this);
    }
    QString paintedText(QLabel* label) const { return painted_.value(label); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* label = static_cast<QLabel*>(watched);
            painted_.insert(label, label->text());
        }
        return false;
    }

  private:
    QHash<QLabel*, QString> painted_;
};

void BM_TrafficSampleToRepaintedLabels(benchmark::State& state) {
    const bool detailsOpen = state.range(0) != 0;
    platform::NotificationCenter center;
    dashboard::DashboardServices services;
    services.context.center = &center;
    dashboard::ConnectionComponentsController screen(services, nullptr, {}, {});
    screen.resize(kScreen);
    screen.show();
    // Traffic flows while connected: the traffic labels are on screen then.
    center.post(
        dashboard::kVPNStateNotification,
        std::any(dashboard::StateEvent{dashboard::StateEvent::State::Connected, nullptr, false}));
    // The open details cover the screen's traffic panel and show the traffic themselves.
    if (detailsOpen)
        screen.findChild<QToolButton*>(QStringLiteral("btn_show_connection_details"))->click();
    QCoreApplication::processEvents();
    qox::bench::settle(screen);
    QWidget* shownIn = detailsOpen ? static_cast<QWidget*>(screen.details()) : &screen;
    const std::vector<QLabel*> labels = {
        shownIn->findChild<QLabel*>(detailsOpen ? QStringLiteral("dataIn")
                                                : QStringLiteral("lbldataIn")),
        shownIn->findChild<QLabel*>(detailsOpen ? QStringLiteral("dataOut")
                                                : QStringLiteral("lbldataOut"))};
    for (QLabel* label : labels) {
        if (!label || !label->isVisibleTo(&screen)) {
            state.SkipWithError("the traffic labels are not shown");
            return;
        }
    }
    PaintWatch watch(labels);
    SdkThread sdk(center);
    // Each sample 5 % above the last, so every one changes the shown number.
    double bytes = 2048;
    for (auto _ : state) {
        bytes = bytes > 1e12 ? 2048 : bytes * 1.05;
        const dashboard::TrafficSample sample{static_cast<std::uint64_t>(bytes),
                                              static_cast<std::uint64_t>(bytes / 2)};
        const auto texts = dashboard::TrafficText::format(sample).value();
        const QString in = QString::fromStdString(texts.dataIn + " " + texts.dataInUnit);
        const QString out = QString::fromStdString(texts.dataOut + " " + texts.dataOutUnit);
        sdk.post(sample);
        // Done once Qt itself has repainted each label with its new text, through the window's
        // backing store, as on screen.
        auto shown = [&] {
            return watch.paintedText(labels[0]) == in && watch.paintedText(labels[1]) == out;
        };
        while (!shown()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
BENCHMARK(BM_TrafficSampleToRepaintedLabels)
    ->ArgName("details_open")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_BareWidgetRepaint(benchmark::State& state) {
    QWidget bare;
    bare.resize(kScreen);
    bare.show();
    QCoreApplication::processEvents();
    QImage target(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bare.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareWidgetRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    platform::MainQueue::setBackend(std::make_shared<platform::QtMainQueue>(&application));
    kit::Theme::shared().applyTo(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::MainQueue::setBackend(nullptr);
    return 0;
}
