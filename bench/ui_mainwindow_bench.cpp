// The connected dashboard's per-second refresh (a clock tick, a traffic sample, a repaint of the
// 760 x 500 page) against one repaint of a bare widget of the same size, in the same run; the
// process's CPU over 30 s of a shown connected page on real timers against an idle bare window;
// and the resident memory after the first frame of the signed-in window against a bare window,
// each measured in a child process of this program.
//
// On an 8-core box (offscreen, Release; wall time): bare repaint 35-55 us; connected second on
// the shown page 55-75 us, the whole page rendered 250-520 us; over 30 s the connected page uses
// 0.32-0.47 s of CPU, 1.1-1.6 %, an idle bare window 0.005 s. The page's looping animations keep
// their frames and its steady labels their text, so a second repaints only what changed.
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/kit/animation_view.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "widget_settle.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// The services of a connected dashboard over fakes: no stores, no engine. Timers are fake (the
// samples move them a second at a time, and the clock's text follows) unless real ones are given.
struct FakeDashboard {
    explicit FakeDashboard(std::shared_ptr<platform::TimerScheduler> realTimers = nullptr) {
        vpn->currentStatus = kit::VpnControls::kConnected;
        services.dashboard.context.center = &center;
        services.dashboard.context.timers = realTimers ? realTimers : timers;
        services.dashboard.context.vpn = vpn;
        services.dashboard.getConnectedLocation = [](auto completion) {
            completion(dashboard::ConnectedLocation{"Frankfurt", "DE"});
        };
        // Connected a minute ago, and earlier by every second the fake timers move on.
        const auto since = std::chrono::system_clock::now() - std::chrono::minutes(1);
        const auto start = clock->now();
        services.connectedDate = [since, start, clock = clock] {
            return std::optional(since - (clock->now() - start));
        };
        services.getConnectedInfo = [](auto completion) {
            completion(dashboard::ConnectedInfo{"Frankfurt", "DE", "185.0.2.17"});
        };
    }

    // The dashboard page at 760 x 500, told it is connected, its slides come to rest.
    std::unique_ptr<QWidget> connectedPage(bool shown) {
        std::unique_ptr<QWidget> page(dashboard::makeDashboardHome(services, nullptr));
        page->resize(kWindow);
        if (shown) page->show();
        center.post(dashboard::kVPNStateNotification,
                    std::any(dashboard::StateEvent{dashboard::StateEvent::State::Connected, nullptr,
                                                   false}));
        QCoreApplication::processEvents();
        qox::bench::settle(*page);
        return page;
    }

    void postTraffic() {
        bits += 8192;
        center.post(dashboard::kVPNTransmittedPackets,
                    std::any(dashboard::TrafficSample{bits, bits / 2}));
    }

    // One second of a connected dashboard: the clock's tick, a traffic sample, their events.
    void second() {
        timers->advance(std::chrono::seconds(1));
        postTraffic();
        QCoreApplication::processEvents();
    }

    platform::NotificationCenter center;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(*clock);
    std::shared_ptr<kit::FakeVpnControls> vpn = std::make_shared<kit::FakeVpnControls>();
    dashboard::MainWindowServices services;
    std::uint64_t bits = 0;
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

// The whole page rendered after each second, as a first show or an expose paints it; the page is
// not shown, so its waves rest on their frame.
void BM_ConnectedDashboardSecond(benchmark::State& state) {
    FakeDashboard fake;
    const auto page = fake.connectedPage(false);
    QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        fake.second();
        page->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ConnectedDashboardSecond);

// The same second on a shown page: Qt repaints only what changed (the clock, the traffic
// numbers, the wave's frame) into the window's backing store.
void BM_ConnectedDashboardSecondShown(benchmark::State& state) {
    FakeDashboard fake;
    const auto page = fake.connectedPage(true);
    for (auto _ : state) fake.second();
}
BENCHMARK(BM_ConnectedDashboardSecondShown);

// The event loop runs this long while the process's CPU time (every thread) is counted.
constexpr auto kCpuSpan = std::chrono::seconds(30);

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void reportCpuOver(benchmark::State& state, const std::function<void()>& everySecond) {
    for (auto _ : state) {
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, everySecond);
        ticks.start(std::chrono::seconds(1));
        QEventLoop loop;
        QTimer::singleShot(kCpuSpan, &loop, &QEventLoop::quit);
        const double before = processCpuSeconds();
        loop.exec();
        const double used = processCpuSeconds() - before;
        state.counters["cpu_seconds"] = used;
        state.counters["cpu_percent"] =
            100.0 * used / std::chrono::duration<double>(kCpuSpan).count();
    }
}

// A shown bare window, idle.
void BM_BareWindowThirtySeconds(benchmark::State& state) {
    QWidget bare;
    bare.resize(kWindow);
    bare.show();
    QCoreApplication::processEvents();
    reportCpuOver(state, [] {});
}
BENCHMARK(BM_BareWindowThirtySeconds)->Iterations(1)->Unit(benchmark::kSecond);

// The shown connected page on real timers: the clock ticks, the waves play, a traffic sample
// arrives every second.
void BM_ConnectedDashboardThirtySeconds(benchmark::State& state) {
    FakeDashboard real(std::make_shared<platform::QtTimerScheduler>(QCoreApplication::instance()));
    const auto page = real.connectedPage(true);
    reportCpuOver(state, [&real] { real.postTraffic(); });
}
BENCHMARK(BM_ConnectedDashboardThirtySeconds)->Iterations(1)->Unit(benchmark::kSecond);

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
