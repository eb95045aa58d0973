// Start-up, memory and idle cost of QoxVPN against a bare Qt Widgets window of the main window's
// size built here, both started the same way.
//
// Offscreen (always): process start to the main window's first painted frame, and resident
// memory once the initial screen is up. Targets: ≤ 1.3× the time, ≤ 1.5× the memory.
//
// X11 (when DISPLAY is set; run as `xvfb-run -a dbus-run-session -- startup_bench`): the whole
// process, where the platform's graphics set-up shows, against the bare window, interleaved:
// - start → first window mapped on the X server, and resident memory 5 s after it, signed out
//   and signed in (an earlier sign-in through the stand-in provider, as a user does it);
//   targets ≤ 1.5× the time, ≤ 2× the memory;
// - idle: CPU time and wake-ups (context switches of all threads) over QOX_IDLE_SECONDS
//   (60 by default) with the signed-in dashboard shown, then with its window unmapped (as
//   minimised or hidden), and connected (connect on launch) with the window closed to the tray;
//   targets ≤ 0.3 % of a core shown, ≤ 0.05 % and ≤ 1 wake-up/s hidden and in the tray.
//   "bare_wave" is the bare window playing a ring like the wave with Qt's defaults (frames
//   through shared memory): what animating costs a plain Qt window.
// Counters are medians, with the minimum and maximum of the runs; ratios are of the medians.
// QOX_BENCH_APP_BINARY=<path> measures another build's QoxVPN (e.g. main's) in its place.
#include "provider/account_api.h"
#include "provider/account_state.h"
#include "provider/deployment_config_writer.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_secrets.h"
#include "provider/provider_server.h"
#include "running_app.h"
#include "sign_in_driver.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qox::app::testing::RunningApp;

constexpr const char* kFirstFrame = "[MainWindow] First frame painted.";

// The executable measured: this build's, or another build's (QOX_BENCH_APP_BINARY) to compare
// two versions under the same load. Its web-view module is not needed.
const char* measuredApp() {
    static const char* binary = [] {
        const char* other = std::getenv("QOX_BENCH_APP_BINARY");
        return other && *other ? other : QOX_APP_BINARY;
    }();
    return binary;
}
constexpr const char* kDemoPassword = "demo-pass-1";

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
        const auto start = Clock::now();
        RunningApp process(binary);
        if (!process.waitForOutput(kFirstFrame, 30s)) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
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
    firstFrame(state, measuredApp());
}
void BM_FirstFrame_BareWindow(benchmark::State& state) {
    firstFrame(state, QOX_BARE_BINARY);
}
void BM_Memory_QoxVPN_InitialScreen(benchmark::State& state) {
    residentMemory(state, measuredApp(), "Showing LoginViewController.");
}
void BM_Memory_BareWindow(benchmark::State& state) {
    residentMemory(state, QOX_BARE_BINARY, kFirstFrame);
}

BENCHMARK(BM_FirstFrame_QoxVPN)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_BareWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_QoxVPN_InitialScreen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_BareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The whole process on X11 ----

// The X server's view: which windows get mapped, and by which process (_NET_WM_PID).
class X11Watch {
  public:
    X11Watch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const char* name = "_NET_WM_PID";
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        if (reply) pidAtom_ = reply->atom;
        std::free(reply);
        xcb_flush(connection_);
        ok_ = pidAtom_ != XCB_NONE;
    }
    ~X11Watch() { xcb_disconnect(connection_); }

    bool ok() const { return ok_; }

    // The first window of `pid` mapped from now on; none after the time-out.
    std::optional<xcb_window_t> waitForMap(pid_t pid, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::optional<xcb_window_t> mapped;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                }
                std::free(event);
                if (mapped && ownerOf(*mapped) == pid) return mapped;
            }
            pollfd entry{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&entry, 1, 5);
        }
        return std::nullopt;
    }

    void unmap(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        xcb_flush(connection_);
    }

    // What a window manager sends when the user closes the window.
    void close(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Takes the desktop's tray role (the system tray selection of the first screen), as a tray
    // host does; apps started from now on see a tray to close their window into.
    bool offerTray() {
        const xcb_window_t tray = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, tray, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(connection_, tray, selection, XCB_CURRENT_TIME);
        auto* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection), nullptr);
        const bool owned = reply && reply->owner == tray;
        std::free(reply);
        xcb_flush(connection_);
        return owned;
    }

    // Whether the window is mapped (viewable) now.
    bool isViewable(xcb_window_t window) {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    pid_t ownerOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        }
        std::free(reply);
        return pid;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_NONE;
    bool ok_ = false;
};

// A program on the X server with its output discarded; killed with the object.
class X11Process {
  public:
    explicit X11Process(const char* binary, const char* argument = nullptr) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(binary), const_cast<char*>(argument), nullptr};
        if (posix_spawn(&pid_, binary, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~X11Process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// CPU time (user and system) and context switches of each thread so far.
struct ProcessCost {
    double cpuSeconds = 0;
    std::map<std::string, long> switches;  // by thread id

    // Switches since `before`, of the threads alive at the end: a thread that ended meanwhile
    // takes its count with it, which would otherwise read as negative wake-ups.
    long switchesSince(const ProcessCost& before) const {
        long total = 0;
        for (const auto& [thread, count] : switches) {
            const auto earlier = before.switches.find(thread);
            total += count - (earlier == before.switches.end() ? 0 : earlier->second);
        }
        return total;
    }
};

ProcessCost costOf(pid_t pid) {
    ProcessCost cost;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    if (values.size() > 12) {
        cost.cpuSeconds = static_cast<double>(std::stol(values[11]) + std::stol(values[12])) /
                          static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        long& switches = cost.switches[task.path().filename().string()];
        while (std::getline(status, line)) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return cost;
}

struct Spread {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median() const {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double min() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double max() const {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    void report(benchmark::State& state, const std::string& name) const {
        state.counters[name] = median();
        state.counters[name + "_min"] = min();
        state.counters[name + "_max"] = max();
    }
};

bool hasDisplay(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    state.SkipWithError("no DISPLAY: run under xvfb-run -a");
    return false;
}

// Start → first mapped window, and RSS 5 s later, of QoxVPN and the bare window by turns; and of
// the bare window asking for the shared OpenGL context at start, when `withSharedGl`. With
// `settled`, RSS again that long after the map: a signed-in start shows its dashboard about 6 s
// in, and hands freed memory back 3 s after that.
void mappedAndResident(benchmark::State& state, bool withSharedGl,
                       std::optional<std::chrono::seconds> settled = std::nullopt) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    X11Watch x11;
    if (!x11.ok()) {
        state.SkipWithError("cannot watch the X server");
        return;
    }
    Spread appMs, bareMs, glMs, appMiB, bareMiB, glMiB, appSettledMiB, bareSettledMiB;
    for (auto _ : state) {
        for (const int which : {0, 1, 2}) {
            if (which == 2 && !withSharedGl) continue;
            const auto start = Clock::now();
            X11Process process(which == 0 ? measuredApp() : QOX_BARE_BINARY,
                               which == 2 ? "--share-opengl-contexts" : nullptr);
            if (!x11.waitForMap(process.pid(), 30s)) {
                state.SkipWithError("no window was mapped");
                return;
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::this_thread::sleep_for(5s);
            const double mib = static_cast<double>(residentKiB(process.pid())) / 1024.0;
            (which == 0 ? appMs : which == 1 ? bareMs : glMs).add(ms);
            (which == 0 ? appMiB : which == 1 ? bareMiB : glMiB).add(mib);
            if (settled && which != 2) {
                std::this_thread::sleep_for(*settled - 5s);
                (which == 0 ? appSettledMiB : bareSettledMiB)
                    .add(static_cast<double>(residentKiB(process.pid())) / 1024.0);
            }
        }
    }
    if (settled) {
        appSettledMiB.report(state, "app_settled_MiB");
        bareSettledMiB.report(state, "bare_settled_MiB");
        state.counters["settled_rss_ratio"] = appSettledMiB.median() / bareSettledMiB.median();
        state.counters["settled_rss_ratio_min"] = appSettledMiB.min() / bareSettledMiB.max();
        state.counters["settled_rss_ratio_max"] = appSettledMiB.max() / bareSettledMiB.min();
    }
    if (withSharedGl) {
        glMs.report(state, "bare_shared_gl_ms");
        glMiB.report(state, "bare_shared_gl_MiB");
    }
    appMs.report(state, "app_ms");
    bareMs.report(state, "bare_ms");
    appMiB.report(state, "app_MiB");
    bareMiB.report(state, "bare_MiB");
    state.counters["time_ratio"] = appMs.median() / bareMs.median();
    state.counters["time_ratio_min"] = appMs.min() / bareMs.max();
    state.counters["time_ratio_max"] = appMs.max() / bareMs.min();
    state.counters["rss_ratio"] = appMiB.median() / bareMiB.median();
    state.counters["rss_ratio_min"] = appMiB.min() / bareMiB.max();
    state.counters["rss_ratio_max"] = appMiB.max() / bareMiB.min();
}

// The stand-in provider with the demo account, in this process, for the signed-in figures;
// the XDG home holds an app that signed in to it once, as a user does.
class SignedInHome {
  public:
    static SignedInHome* shared() {
        static std::unique_ptr<SignedInHome> home = [] {
            auto made = std::make_unique<SignedInHome>();
            return made->ready_ ? std::move(made) : nullptr;
        }();
        return home.get();
    }

    SignedInHome() {
        dir_ = fs::temp_directory_path() / "qox-startup-bench-signed-in";
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        qox::provider::ProviderOptions options;
        options.stateDir = (dir_ / "provider").string();
        options.configOut = (dir_ / "deployment.json").string();
        server_ = std::make_unique<qox::provider::ProviderServer>(options);
        state_ = std::make_unique<qox::provider::AccountState>(
            [this] { return server_->tokens().now(); });
        state_->seedDemo(kDemoPassword);
        qox::provider::registerAccountApi(*server_, *state_);
        qox::provider::registerInventoryRoutes(
            *server_,
            std::make_shared<qox::provider::InventoryService>(
                qox::provider::generateInventory(qox::provider::InventoryShape::realistic())));
        if (!server_->start().ok()) return;
        ::setenv("QOXVPN_CONFIG", options.configOut.c_str(), 1);
        ready_ = signIn();
    }
    ~SignedInHome() {
        if (server_) server_->stop();
    }

  private:
    // The app's sign-in, played by qox::bench::SignInDriver in a child process (it clicks the
    // button), with this process as the browser and a second start delivering the redirect.
    bool signIn() {
        const fs::path opened = dir_ / "opened.txt";
        // The desktop hands sign-in links to the app once it asks, and names a browser for web
        // links in its applications folder.
        const fs::path browserEntry = dir_ / "data" / "applications" / "recorder.desktop";
        fs::create_directories(browserEntry.parent_path());
        std::ofstream(browserEntry) << "[Desktop Entry]\nType=Application\nName=Recorder\n"
                                       "Exec=xdg-open %u\n"
                                       "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        const std::string handler = (dir_ / "scheme-handler").string();
        writeScript(dir_ / "bin" / "xdg-mime",
                    "case \"$1 $3\" in\n"
                    "  'default x-scheme-handler/b2bqoxvpn') echo \"$2\" > '" +
                        handler + "' ;;\n  'query x-scheme-handler/b2bqoxvpn') cat '" + handler +
                        "' ;;\n  *) echo recorder.desktop ;;\nesac");
        writeScript(dir_ / "bin" / "xdg-open", "echo \"$1\" >> '" + opened.string() + "'");
        const std::string path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        RunningApp driver(QOX_BENCH_SELF, {std::string(qox::bench::kSignInDriverArgument)});
        std::string url;
        const auto deadline = Clock::now() + 60s;
        while (url.empty() && Clock::now() < deadline) {
            driver.waitForOutput("\x01", 1s);  // keeps its output flowing meanwhile
            std::ifstream in(opened);
            std::getline(in, url);
        }
        const auto failed = [&driver](const char* step) {
            std::fprintf(stderr, "sign-in: %s; the app said:\n%s\n", step, driver.output().c_str());
            return false;
        };
        if (url.empty()) return failed("no sign-in page was opened");
        const std::string location = browse(url);
        if (location.empty()) return failed("the page gave no redirect");
        RunningApp second(QOX_APP_BINARY, {location});
        const bool signedIn = driver.waitForOutput(qox::bench::kSignedInLine, 90s);
        second.wait(20s);
        if (!signedIn) return failed("the redirect did not sign in");
        return driver.wait(20s) == 0;
    }

    // The browser: the page, its form with the demo login, and the redirect it answers.
    std::string browse(const std::string& url) {
        httplib::SSLClient client("127.0.0.1", server_->port());
        client.set_ca_cert_path(server_->tls().caCertFile.c_str());
        client.enable_server_certificate_verification(true);
        auto page = client.Get(url.substr(url.find('/', url.find("://") + 3)));
        if (!page || page->status != 200) return {};
        httplib::Params form{{"login", qox::provider::AccountState::kDemoLogin},
                             {"password", kDemoPassword}};
        static const std::regex hidden(R"re(type="hidden" name="([a-z_]+)" value="([^"]*)")re");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), hidden), end; it != end;
             ++it) {
            form.emplace((*it)[1].str(), (*it)[2].str());
        }
        auto answer = client.Post("/realms/QoxVPN/protocol/openid-connect/auth", form);
        return answer && answer->status == 200 ? qox::provider::signInCompleteAddress(answer->body)
                                               : "";
    }

    static void writeScript(const fs::path& path, const std::string& body) {
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    fs::path dir_;
    std::unique_ptr<qox::provider::ProviderServer> server_;
    std::unique_ptr<qox::provider::AccountState> state_;
    bool ready_ = false;
};

void BM_X11_FirstWindowAndMemory_SignedOut(benchmark::State& state) {
    if (!hasDisplay(state)) return;
    prepareEnvironment();
    mappedAndResident(state, true);
}

void BM_X11_FirstWindowAndMemory_SignedIn(benchmark::State& state) {
    if (!hasDisplay(state)) return;
    if (!SignedInHome::shared()) {
        state.SkipWithError("the sign-in through the stand-in provider failed");
        return;
    }
    mappedAndResident(state, false, 15s);
}

// The signed-in home's app connects at its next starts, as after a user turned on "connect on
// launch" on the connect screen.
bool connectOnLaunch() {
    RunningApp driver(QOX_BENCH_SELF, {std::string(qox::bench::kConnectOnLaunchDriverArgument)});
    const bool done = driver.waitForOutput(qox::bench::kConnectOnLaunchLine, 90s);
    if (!done)
        std::fprintf(stderr, "connect on launch: the app said:\n%s\n", driver.output().c_str());
    return done && driver.wait(20s) == 0;
}

// CPU and wake-ups of the signed-in app (its dashboard shown, then its window unmapped) and of
// the bare window, over the same time; then of the app connected and closed to the tray, as a
// user leaves it running.
void BM_X11_Idle(benchmark::State& state) {
    if (!hasDisplay(state)) return;
    if (!SignedInHome::shared()) {
        state.SkipWithError("the sign-in through the stand-in provider failed");
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char* configured = std::getenv("QOX_IDLE_SECONDS");
    const double seconds = configured ? std::atof(configured) : 60.0;
    X11Watch x11;
    auto measure = [&](pid_t pid, const std::string& key) {
        const auto before = costOf(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto after = costOf(pid);
        state.counters[key + "_cpu_pct"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters[key + "_wakeups_per_s"] =
            static_cast<double>(after.switchesSince(before)) / seconds;
    };
    for (auto _ : state) {
        for (const int which : {0, 1, 2}) {
            const bool app = which == 0;
            X11Process process(app ? measuredApp() : QOX_BARE_BINARY,
                               which == 2 ? "--wave" : nullptr);
            const auto window = x11.waitForMap(process.pid(), 30s);
            if (!window) {
                state.SkipWithError("no window was mapped");
                return;
            }
            std::this_thread::sleep_for(10s);  // start-up work and the first lap settle
            const std::string name = app ? "app" : which == 1 ? "bare" : "bare_wave";
            for (const bool shown : {true, false}) {
                if (!shown) {
                    x11.unmap(*window);
                    std::this_thread::sleep_for(2s);
                }
                measure(process.pid(), name + (shown ? "_shown" : "_hidden"));
            }
        }
        if (!connectOnLaunch()) {
            state.SkipWithError("the app could not be set to connect on launch");
            return;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (!x11.offerTray()) {
            state.SkipWithError("another program holds the tray");
            return;
        }
        X11Process process(measuredApp());
        const auto window = x11.waitForMap(process.pid(), 30s);
        if (!window) {
            state.SkipWithError("no window was mapped when connecting on launch");
            return;
        }
        std::this_thread::sleep_for(15s);  // start-up, the connection and its first samples
        x11.close(*window);
        // The start-up's idle worker threads retire after 30 s: a one-off, not idle cost.
        std::this_thread::sleep_for(35s);
        if (::kill(process.pid(), 0) != 0 || x11.isViewable(*window)) {
            state.SkipWithError("closing the window did not leave the app in the tray");
            return;
        }
        measure(process.pid(), "app_connected_tray");
    }
}

BENCHMARK(BM_X11_FirstWindowAndMemory_SignedOut)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11_FirstWindowAndMemory_SignedIn)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11_Idle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == qox::bench::kSignInDriverArgument) {
        return qox::bench::runSignInDriver(argc, argv);
    }
    if (argc > 1 && std::string(argv[1]) == qox::bench::kConnectOnLaunchDriverArgument) {
        return qox::bench::runConnectOnLaunchDriver(argc, argv);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
