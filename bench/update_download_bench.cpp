// The update package's download through the request layer into its folder, 1 GiB from the
// in-process stand-in provider over loopback: the resident set may grow by at most 32 MiB over
// the idle process, also while the main thread is slow to take the bytes (a busy window).
// Counters: idle_MiB (resident before), peak_MiB (VmHWM during), growth_MiB (the difference).
#include "api/fakes.h"
#include "api/networking.h"
#include "platform/fakes.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/memory_keychain.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_main_queue.h"
#include "provider/account_api.h"
#include "provider/provider_server.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace qox;
namespace fs = std::filesystem;

// Serves as both the size the provider is told to offer and the size the finished file is checked
// against, so the two cannot drift apart.
constexpr std::size_t kPackageBytes = std::size_t{1} << 30;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
    // Reads line by line until one starts with the field name and a colon; the colon keeps a field
    // from matching a longer name. std::stod skips the padding and stops at the unit, so "VmRSS:
    // 20480 kB" gives 20480.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    // A field that is not found, or a file that cannot be opened, reads as 0 rather than as an
    // error.
    return 0;
}

// Sets the peak resident set back to the current one.
void resetPeak() {
    // Without this the peak of the first run would still stand in VmHWM during the second. The
    // temporary stream is flushed and closed at the end of the statement, so the write is done
    // before the download starts.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Holds both ends of the download in one process: the provider that serves the package and the
// client that fetches it, with their files under one temporary folder. main builds it once and
// both runs share it.
struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qox-download-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so the folder's name is taken from
        // pattern only after the call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        provider::ProviderOptions options;
        options.stateDir = (dir / "state").string();
        options.tls = false;  // loopback: the figure is the client's, not TLS's
        server = std::make_unique<provider::ProviderServer>(options);
        state = std::make_unique<provider::AccountState>();
        provider::registerAccountApi(*server, *state);
        if (!server->start().ok()) std::abort();
        // This is a copy; the new size reaches the provider only through setUpdate, and the other
        // fields go back as they were.
        auto update = state->update();
        update.packageSize = kPackageBytes;
        state->setUpdate(update);

        // The client's hosts, link salt and AES values below all come from the started server's
        // own configuration, not from constants that would have to be kept in step with it.
        const platform::DeploymentConfig config(server->deploymentConfig());
        auto defaults = std::make_shared<platform::UserDefaults>((dir / "defaults.json").string());
        api::Networking::Dependencies deps;
        deps.http = platform::QtHttpClient::create(config).value();
        deps.hosts = api::ApiHosts::fromConfig(config).value();
        deps.deviceInfo = std::make_shared<platform::FakeDeviceInfo>();
        deps.appVersion = "0.1.0";
        deps.deviceTokenSalt = config.value(platform::DeploymentConfig::kLinkSalt);
        deps.userInfo = std::make_shared<api::FakeUserInfoSource>();
        deps.tokens = std::make_shared<api::AppManager>(
            defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
        deps.decryptor = std::make_shared<api::AesGcmTokenDecryptor>(
            config.value(platform::DeploymentConfig::kAesGcmKeyHex),
            config.value(platform::DeploymentConfig::kAesGcmIvHex));
        const std::string folder = (dir / "Downloads").string();
        // The folder is captured by value because the closure is kept after this constructor's
        // local string is gone.
        deps.downloadDirectory = [folder] { return Result<std::string>(folder); };
        networking = api::Networking::create(std::move(deps));
    }
    ~Fixture() {
        // The client is let go before its server stops, and the folder goes last because the
        // server's state lives inside it.
        networking.reset();
        server->stop();
        fs::remove_all(dir);
    }

    fs::path dir;
    std::unique_ptr<provider::ProviderServer> server;
    std::unique_ptr<provider::AccountState> state;
    std::shared_ptr<api::Networking> networking;
};

// Benchmarks are plain functions registered before main runs, so the fixture reaches them through
// this pointer; it is set only while they run.
Fixture* fixture = nullptr;

// state.range(0): milliseconds the main thread spends elsewhere at each progress report.
void BM_PackageDownloadResidentGrowth(benchmark::State& state) {
    const auto busy = std::chrono::milliseconds(state.range(0));
    double idle = 0;
    double peak = 0;
    for (auto _ : state) {
        // Pending events are worked off first, so leftovers do not count as the download's growth;
        // then idle is read before the peak is reset.
        QCoreApplication::processEvents();
        idle = statusKiB("VmRSS");
        resetPeak();
        std::optional<Result<std::string>> done;
        fixture->networking->download(
            api::Endpoint::DownloadUpdate,
            [busy](const api::DownloadProgress&, double) {
                // Sleeping in the report stops the event loop as a busy window would, while the
                // provider can go on sending.
                if (busy.count() > 0) std::this_thread::sleep_for(busy);
            },
            [&](Result<std::string> file) { done.emplace(std::move(file)); });
        // Events are pumped until the completion fills `done`. That callback holds a reference to
        // this local, so the loop must not be left before it has run.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        }
        peak = statusKiB("VmHWM");
        if (!done->ok()) {
            state.SkipWithError(done->error().localizedDescription.c_str());
            return;
        }
        // A short file would have needed less work and could pass off a small growth as a good
        // result.
        if (fs::file_size(done->value()) != kPackageBytes) {
            state.SkipWithError("the package arrived incomplete");
            return;
        }
        fs::remove(done->value());
    }
    // Kilobytes to MiB: an idle 40960 and a peak of 61440 give 40, 60 and a growth of 20.
    state.counters["idle_MiB"] = idle / 1024.0;
    state.counters["peak_MiB"] = peak / 1024.0;
    state.counters["growth_MiB"] = (peak - idle) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
// One download for each argument, so the counters describe exactly that download. Wall time is
// used because the main thread spends much of the run waiting or asleep, which its CPU time would
// hide.
BENCHMARK(BM_PackageDownloadResidentGrowth)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The backend is in place before the fixture builds the networking layer and before any
    // benchmark pumps events.
    platform::MainQueue::setBackend(std::make_shared<platform::QtMainQueue>(&app));
    platform::Log::setSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    Fixture shared;
    fixture = &shared;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    benchmark::Shutdown();
    platform::MainQueue::setBackend(nullptr);
    return 0;
}
