// Process start to the main window's first painted frame (the splash), QoxVPN against a bare
// Qt Widgets window built in the same run, same platform plugin; and resident memory once the
// initial screen is up, against the bare window. Targets: ≤ 1.3× the time, ≤ 1.5× the memory.
//
// 8-core box under load, offscreen, medians of three runs:
//   before: first frame 72.7 ms vs 14.0 ms (5.2×); login screen 74.0 MB vs 22.6 MB (3.3×)
//   after:  first frame 33.2 ms vs 12.9 ms (2.6×); login screen 45.1 MB vs 22.6 MB (2.0×)
// What is left: the libraries the core links (network, D-Bus, keychain, OpenSSL, SQLite, ICU,
// rlottie: about 4 ms, 4 MB), the splash's text (font set-up, about 5 ms, which a window without
// text skips), the style sheet (1 ms, 2 MB) and the object graph (2.5 ms, 2 MB); the login
// screen's widgets and TLS set-up account for most of the memory after the first frame.
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"
#include "running_app.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qox::app::testing::RunningApp;

constexpr const char* kFirstFrame = "[MainWindow] First frame painted.";

// A temporary XDG home and a well-formed deployment pointing at a port nothing listens on.
void prepareEnvironment() {
    static bool done = false;
    if (done) return;
    done = true;
    const auto dir = fs::temp_directory_path() / "qox-startup-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qox::provider::DeploymentConfigWriter writer;
    writer.port = 1;
    std::ofstream(dir / "deployment.json")
        << writer.build(qox::provider::ProviderSecrets::generate().value()).dump();
    ::setenv("QOXVPN_CONFIG", (dir / "deployment.json").c_str(), 1);
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

void firstFrame(benchmark::State& state, const char* binary) {
    prepareEnvironment();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RunningApp process(binary);
        if (!process.waitForOutput(kFirstFrame, 30s)) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void residentMemory(benchmark::State& state, const char* binary, const char* readyLine) {
    prepareEnvironment();
    long kib = 0;
    for (auto _ : state) {
        RunningApp process(binary);
        if (!process.waitForOutput(readyLine, 30s)) {
            state.SkipWithError("never ready");
            return;
        }
        kib = residentKiB(process.pid());
    }
    state.counters["rss_KiB"] = static_cast<double>(kib);
}

void BM_FirstFrame_QoxVPN(benchmark::State& state) {
    firstFrame(state, QOX_APP_BINARY);
}
void BM_FirstFrame_BareWindow(benchmark::State& state) {
    firstFrame(state, QOX_BARE_BINARY);
}
void BM_Memory_QoxVPN_InitialScreen(benchmark::State& state) {
    residentMemory(state, QOX_APP_BINARY, "Showing LoginViewController.");
}
void BM_Memory_BareWindow(benchmark::State& state) {
    residentMemory(state, QOX_BARE_BINARY, kFirstFrame);
}

BENCHMARK(BM_FirstFrame_QoxVPN)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_BareWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_QoxVPN_InitialScreen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_BareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
