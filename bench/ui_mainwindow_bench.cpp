// The connected dashboard's per-second refresh (a clock tick, a traffic sample, a repaint of the
// 760 x 500 page) against one repaint of a bare widget of the same size, in the same run.
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/kit/animation_view.h"
#include "ui/kit/fakes.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace qox;

constexpr QSize kWindow(760, 500);

void BM_BareWindowRepaint(benchmark::State& state) {
    QWidget bare;
    bare.resize(kWindow);
    QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bare.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareWindowRepaint);

void BM_ConnectedDashboardSecond(benchmark::State& state) {
    platform::NotificationCenter center;
    auto clock = std::make_shared<platform::FakeClock>();
    auto timers = std::make_shared<platform::FakeTimerScheduler>(*clock);
    auto vpn = std::make_shared<kit::FakeVpnControls>();
    vpn->currentStatus = kit::VpnControls::kConnected;
    dashboard::MainWindowServices services;
    services.dashboard.context.center = &center;
    services.dashboard.context.timers = timers;
    services.dashboard.context.vpn = vpn;
    services.dashboard.getConnectedLocation = [](auto completion) {
        completion(dashboard::ConnectedLocation{"Frankfurt", "DE"});
    };
    const auto since = std::chrono::system_clock::now();
    services.connectedDate = [since] { return std::optional(since); };
    services.getConnectedInfo = [](auto completion) {
        completion(dashboard::ConnectedInfo{"Frankfurt", "DE", "185.0.2.17"});
    };
    std::unique_ptr<QWidget> page(dashboard::makeDashboardHome(services, nullptr));
    page->resize(kWindow);
    center.post(
        dashboard::kVPNStateNotification,
        std::any(dashboard::StateEvent{dashboard::StateEvent::State::Connected, nullptr, false}));
    QCoreApplication::processEvents();
    QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
    std::uint64_t bits = 0;
    for (auto _ : state) {
        timers->advance(std::chrono::seconds(1));
        bits += 8192;
        center.post(dashboard::kVPNTransmittedPackets,
                    std::any(dashboard::TrafficSample{bits, bits / 2}));
        QCoreApplication::processEvents();
        page->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ConnectedDashboardSecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    kit::AnimationView::setResourcePath(QOX_RESOURCES_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
