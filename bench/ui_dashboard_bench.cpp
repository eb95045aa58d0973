// One traffic sample posted on another thread (as the SDK does) until the traffic labels of the
// connect screen and of its open detail panel show and repaint the new numbers, against one
// forced repaint of a bare widget of the screen's size. Target: at most three times the bare
// repaint.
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
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace qox;

constexpr QSize kScreen(680, 700);

// A thread that posts one sample per request, standing in for the SDK's callback thread.
class SdkThread {
  public:
    explicit SdkThread(platform::NotificationCenter& center)
        : center_(center), thread_([this] { run(); }) {}
    ~SdkThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(dashboard::TrafficSample sample) {
        {
            std::lock_guard lock(mutex_);
            pending_ = sample;
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
            if (stop_) return;
            const auto sample = *std::exchange(pending_, std::nullopt);
            lock.unlock();
            center_.post(dashboard::kVPNTransmittedPackets, std::any(sample));
            lock.lock();
        }
    }
    platform::NotificationCenter& center_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<dashboard::TrafficSample> pending_;
    bool stop_ = false;
    std::thread thread_;
};

void BM_TrafficSampleToRepaintedLabels(benchmark::State& state) {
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
    screen.findChild<QToolButton*>(QStringLiteral("btn_show_connection_details"))->click();
    QCoreApplication::processEvents();
    qox::bench::settle(screen);
    auto* received = screen.findChild<QLabel*>(QStringLiteral("lbldataIn"));
    auto* detailReceived = screen.details()->findChild<QLabel*>(QStringLiteral("dataIn"));
    if (!received->isVisibleTo(&screen) || !detailReceived->isVisibleTo(&screen)) {
        state.SkipWithError("the traffic labels are not shown");
        return;
    }
    const std::vector<QLabel*> labels = {
        received, screen.findChild<QLabel*>(QStringLiteral("lbldataOut")), detailReceived,
        screen.details()->findChild<QLabel*>(QStringLiteral("dataOut"))};
    QImage target(kScreen, QImage::Format_ARGB32_Premultiplied);
    SdkThread sdk(center);
    // Each sample 5 % above the last, so every one changes the shown number.
    double bytes = 2048;
    for (auto _ : state) {
        bytes = bytes > 1e12 ? 2048 : bytes * 1.05;
        const dashboard::TrafficSample sample{static_cast<std::uint64_t>(bytes),
                                              static_cast<std::uint64_t>(bytes / 2)};
        const auto texts = dashboard::TrafficText::format(sample).value();
        const QString expected = QString::fromStdString(texts.dataIn + " " + texts.dataInUnit);
        sdk.post(sample);
        while (received->text() != expected || detailReceived->text() != expected) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        // What Qt repaints after the texts change: the four traffic labels' areas.
        for (QLabel* label : labels) {
            label->render(&target, label->mapTo(&screen, QPoint(0, 0)));
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TrafficSampleToRepaintedLabels)->Unit(benchmark::kMicrosecond);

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
