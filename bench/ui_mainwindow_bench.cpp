// The connected dashboard's per-second refresh (a clock tick, a traffic sample, a repaint of the
// 760 x 500 page) against one repaint of a bare widget of the same size, in the same run; and
// the resident memory after the first frame of the signed-in window against a bare window,
// each measured in a child process of this program.
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/kit/animation_view.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "widget_settle.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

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

// The services of a connected dashboard over fakes: no stores, no engine.
struct FakeDashboard {
    FakeDashboard() {
        vpn->currentStatus = kit::VpnControls::kConnected;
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
    }
    platform::NotificationCenter center;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(*clock);
    std::shared_ptr<kit::FakeVpnControls> vpn = std::make_shared<kit::FakeVpnControls>();
    dashboard::MainWindowServices services;
};

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// In a child: show one window, paint its first frame, print the resident memory.
int measureChild(const std::string& which) {
    FakeDashboard fake;  // outlives the window, whose observers leave its center
    std::unique_ptr<QWidget> window;
    if (which == "main") {
        dashboard::registerMainWindowScenes(fake.services);
        auto main = std::make_unique<dashboard::MainWindowController>();
        main->setCentralWidget(kit::SceneRegistry::shared().instantiate(
            "Main", dashboard::AppMainViewController::kScene, main.get()));
        window = std::move(main);
    } else {
        window = std::make_unique<QWidget>();
    }
    window->resize(kWindow);
    window->show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window->grab().toImage().constBits());
    std::cout << residentKilobytes() << std::endl;
    return 0;
}

long childResident(const char* which) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure=") + QString::fromLatin1(which)});
    if (!child.waitForFinished(30000)) return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void BM_ResidentAfterFirstFrame(benchmark::State& state) {
    long bare = 0;
    long main = 0;
    for (auto _ : state) {
        bare = childResident("bare");
        main = childResident("main");
    }
    state.counters["bare_kB"] = static_cast<double>(bare);
    state.counters["signed_in_kB"] = static_cast<double>(main);
    state.counters["ratio"] = bare > 0 ? static_cast<double>(main) / static_cast<double>(bare) : 0;
}
BENCHMARK(BM_ResidentAfterFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConnectedDashboardSecond(benchmark::State& state) {
    FakeDashboard fake;
    auto& center = fake.center;
    auto& timers = fake.timers;
    auto& services = fake.services;
    std::unique_ptr<QWidget> page(dashboard::makeDashboardHome(services, nullptr));
    page->resize(kWindow);
    center.post(
        dashboard::kVPNStateNotification,
        std::any(dashboard::StateEvent{dashboard::StateEvent::State::Connected, nullptr, false}));
    QCoreApplication::processEvents();
    qox::bench::settle(*page);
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

// The same second on a shown page: Qt repaints only what changed (the clock, the traffic
// numbers, the wave's frame) into the window's backing store.
void BM_ConnectedDashboardSecondShown(benchmark::State& state) {
    FakeDashboard fake;
    std::unique_ptr<QWidget> page(dashboard::makeDashboardHome(fake.services, nullptr));
    page->resize(kWindow);
    page->show();
    fake.center.post(
        dashboard::kVPNStateNotification,
        std::any(dashboard::StateEvent{dashboard::StateEvent::State::Connected, nullptr, false}));
    QCoreApplication::processEvents();
    qox::bench::settle(*page);
    std::uint64_t bits = 0;
    for (auto _ : state) {
        fake.timers->advance(std::chrono::seconds(1));
        bits += 8192;
        fake.center.post(dashboard::kVPNTransmittedPackets,
                         std::any(dashboard::TrafficSample{bits, bits / 2}));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ConnectedDashboardSecondShown);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    kit::AnimationView::setResourcePath(QOX_RESOURCES_DIR);
    if (argc > 1 && std::strncmp(argv[1], "--measure=", 10) == 0) return measureChild(argv[1] + 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
