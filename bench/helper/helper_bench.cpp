// The helper daemon as it runs: resident memory while serving, and a "getVersion" round trip
// through the client library against the same request sent and received by hand on the same
// kind of connection. The bench signs itself (it is the client) and a copy of the helper with
// a throwaway identity, and removes the signatures when done.
#include "frame_of_keys.h"
#include "helper/peer_process.h"
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/kill_switch_rules.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_client.h"
#include "platform/xpc/xpc_message.h"
#include "signing/cms_signer.h"
#include "signing/throwaway_pki.h"

#include <benchmark/benchmark.h>

#include <grp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace xpc = qox::platform::xpc;

struct Daemon {
    std::string dir;
    std::string socket;
    std::string selfSignature;
    pid_t pid = -1;
    std::unique_ptr<xpc::XpcClient> keepAlive;  // the helper ends after its last client

    // `pfctlBody`: the fake pfctl's shell script after "#!/bin/sh"; by default as long as a
    // real load takes, 20 ms.
    explicit Daemon(const std::string& pfctlBody = "exec sleep 0.02\n", int toolTimeoutMs = 0) {
        std::string pattern = (fs::temp_directory_path() / "qox-helper-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        dir = pattern;
        const auto identity = qox::signing::issueSigningIdentity(
            qox::signing::makeCertificateAuthority("Bench Root"), "Bench Signer");
        const std::string helper = dir + "/helpertool";
        fs::copy_file(QOX_HELPER_EXE, helper);
        // The helper checks each client in the verifier installed beside it.
        fs::copy_file(QOX_VERIFIER_EXE, dir + "/qox-codesign-verify");
        sign(helper, helper + ".sig", identity);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        selfSignature = self + ".sig";
        sign(self, selfSignature, identity);
        socket = dir + "/helper.sock";
        // Another user's clients connect too (BM_EnableWhileAnotherUserFloods).
        fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        std::ofstream(dir + "/pfctl") << "#!/bin/sh\n" << pfctlBody;
        fs::permissions(dir + "/pfctl", fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);

        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The keep-alive client idles while other benchmarks run: it must not time out.
        std::string config = dir + "/helper.json";
        nlohmann::json settings{
            {"idleTimeoutMs", 36000000}, {"pfctl", dir + "/pfctl"}, {"anchorDirectory", dir}};
        if (toolTimeoutMs > 0) settings["toolTimeoutMs"] = toolTimeoutMs;
        std::ofstream(config) << settings.dump();
        std::string listen = "--listen";
        std::string configOption = "--config";
        std::vector<char*> argv{const_cast<char*>(helper.c_str()),
                                configOption.data(),
                                config.data(),
                                listen.data(),
                                socket.data(),
                                nullptr};
        if (::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start the helper");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Ready once it has printed "@Helper run"; its later output is discarded.
        std::string seen;
        char chunk[256];
        while (seen.find("@Helper run") == std::string::npos) {
            const ssize_t n = ::read(out[0], chunk, sizeof(chunk));
            if (n <= 0) throw std::runtime_error("the helper did not start");
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        std::thread([fd = out[0]] {
            char sink[4096];
            while (::read(fd, sink, sizeof(sink)) > 0) {
            }
            ::close(fd);
        }).detach();
        keepAlive = connect();
    }

    ~Daemon() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        fs::remove(selfSignature);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static void sign(const std::string& file, const std::string& signature,
                     const qox::signing::SigningIdentity& identity) {
        auto result =
            qox::signing::signExecutable(file, identity.keyPem, identity.chainPem, signature);
        if (!result) throw std::runtime_error(result.error().localizedDescription);
    }

    std::unique_ptr<xpc::XpcClient> connect() const {
        auto client = xpc::XpcClient::connect(socket);
        if (!client) throw std::runtime_error("connect failed");
        // A refused client would see its first call fail.
        if (!client.value()->callCommand({"getVersion"}, std::chrono::seconds(10))) {
            throw std::runtime_error("the helper refused the bench");
        }
        return std::move(client).value();
    }

    long residentKiB(const char* field, const char* file = "status") const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
        }
        return -1;
    }
};

Daemon& daemon() {
    static Daemon instance;
    return instance;
}

void BM_GetVersionThroughClient(benchmark::State& state) {
    auto client = daemon().connect();
    for (auto _ : state) {
        auto reply = client->callCommand({"getVersion"}, std::chrono::seconds(10));
        if (!reply) state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_GetVersionThroughClient);

std::string getVersionFrame() {
    return xpc::encodeFrame(
               xpc::encodeMessage(xpc::Request{1, std::string(xpc::kConnectWithPathsMethod), "",
                                               xpc::encodeArguments({"getVersion"})}))
        .value();
}

// Sends the request frame and reads until `frames` whole frames have come back: the bytes
// read, or 0 when the connection closed.
std::size_t exchange(int fd, const std::string& request, int frames, std::string& buffer) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t have = 0;
    for (int complete = 0; complete < frames;) {
        const ssize_t n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
        if (n <= 0) return 0;
        have += static_cast<std::size_t>(n);
        std::size_t at = 0;
        complete = 0;
        while (have - at >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + at);
            const std::size_t length = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) |
                                       (std::size_t{b[2]} << 8) | b[3];
            if (have - at - 4 < length) break;
            at += 4 + length;
            ++complete;
        }
    }
    return have;
}

// getVersion answers with two log frames and one reply frame.
constexpr int kGetVersionFrames = 3;

// The same request, pre-encoded, written and its reply frames read by hand: no client-side
// encoding, decoding or bookkeeping. The helper's own log call comes first, then the reply.
void BM_GetVersionBareSendReceive(benchmark::State& state) {
    auto client = daemon().connect();
    const auto frame = getVersionFrame();
    std::string buffer(64 * 1024, '\0');
    for (auto _ : state) {
        if (exchange(client->fd(), frame, kGetVersionFrames, buffer) == 0) {
            state.SkipWithError("closed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_GetVersionBareSendReceive);

// A bare Unix-socket echo that answers the same request frame with as many bytes, in as many
// frames, as the helper does: the floor for the round trip above. "ratio" is the helper's
// round trip over the echo's, both measured here in the same run.
void BM_GetVersionAgainstBareEcho(benchmark::State& state) {
    auto client = daemon().connect();
    const auto frame = getVersionFrame();
    std::string buffer(64 * 1024, '\0');
    const std::size_t answerBytes = exchange(client->fd(), frame, kGetVersionFrames, buffer);
    if (answerBytes == 0) {
        state.SkipWithError("closed");
        return;
    }
    // The helper's answer, as it came, is what the echo sends back.
    const std::string answer = buffer.substr(0, answerBytes);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    xpc::UniqueFd near(pair[0]), far(pair[1]);
    std::thread echo([fd = far.get(), size = frame.size(), &answer] {
        std::string request(size, '\0');
        for (;;) {
            std::size_t have = 0;
            while (have < size) {
                const ssize_t n = ::recv(fd, request.data() + have, size - have, 0);
                if (n <= 0) return;
                have += static_cast<std::size_t>(n);
            }
            if (!xpc::sendAll(fd, answer)) return;
        }
    });
    using Clock = std::chrono::steady_clock;
    Clock::duration helperTime{}, echoTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        exchange(client->fd(), frame, kGetVersionFrames, buffer);
        const auto middle = Clock::now();
        exchange(near.get(), frame, kGetVersionFrames, buffer);
        helperTime += middle - start;
        echoTime += Clock::now() - middle;
    }
    ::shutdown(near.get(), SHUT_RDWR);
    echo.join();
    const double iterations = static_cast<double>(state.iterations());
    const double helperUs =
        std::chrono::duration<double, std::micro>(helperTime).count() / iterations;
    const double echoUs = std::chrono::duration<double, std::micro>(echoTime).count() / iterations;
    state.counters["helper_us"] = helperUs;
    state.counters["echo_us"] = echoUs;
    state.counters["ratio"] = helperUs / echoUs;
}
BENCHMARK(BM_GetVersionAgainstBareEcho);

// A new connection each time: includes the signature check of the client.
// The client check the helper redoes before every command (tracer, environment, each mapped
// library), on this process; the command's own cost is BM_GetVersionThroughClient.
void BM_PeerProcessCheckPerCommand(benchmark::State& state) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    for (auto _ : state) {
        auto checked = qox::helper::checkPeerProcess(::getpid(), pidfd, ::geteuid());
        benchmark::DoNotOptimize(checked);
    }
    ::close(pidfd);
}
BENCHMARK(BM_PeerProcessCheckPerCommand)->Unit(benchmark::kMicrosecond);

void BM_ConnectAndCheckClient(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(daemon().connect());
}
BENCHMARK(BM_ConnectAndCheckClient)->Unit(benchmark::kMillisecond);

void BM_HelperResidentMemoryWhileServing(benchmark::State& state) {
    auto client = daemon().connect();
    for (auto _ : state) {
        benchmark::DoNotOptimize(client->callCommand({"getVersion"}, std::chrono::seconds(10)));
    }
    state.counters["rss_KiB"] = static_cast<double>(daemon().residentKiB("VmRSS:"));
    state.counters["peak_rss_KiB"] = static_cast<double>(daemon().residentKiB("VmHWM:"));
    // Most of the resident set is shared library text (libc, libstdc++); the CMS/X509 check runs
    // in the verifier process, not in the helper.
    state.counters["anon_KiB"] = static_cast<double>(daemon().residentKiB("RssAnon:"));
    state.counters["file_KiB"] = static_cast<double>(daemon().residentKiB("RssFile:"));
    state.counters["pss_KiB"] = static_cast<double>(daemon().residentKiB("Pss:", "smaps_rollup"));
}
BENCHMARK(BM_HelperResidentMemoryWhileServing);

// Forks a process of another user (nobody) with `connections` checked clients to `socket`, each
// running `work` on its own thread; returns once every client has passed its check (the checks
// are not what is measured), or -1. The process dies with the bench.
pid_t startOtherUser(const std::string& socket, int connections,
                     const std::function<void(xpc::XpcClient&)>& work) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t other = ::fork();
    if (other == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(1);
        }
        std::atomic<int> checked{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < connections; ++i) {
            threads.emplace_back([&] {
                auto client = xpc::XpcClient::connect(socket);
                if (!client ||
                    !client.value()->callCommand({"getVersion"}, std::chrono::minutes(5))) {
                    ::_exit(1);
                }
                if (++checked == connections) (void)!::write(ready[1], "x", 1);
                work(*client.value());
            });
        }
        if (connections == 0) (void)!::write(ready[1], "x", 1);
        for (auto& thread : threads) thread.join();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = other > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started && other > 0) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    return started ? other : -1;
}

// The app's enableFirewall while another user keeps `range(0)` connections busy with pf
// queries (each a 20 ms pfctl run): with one tool queue for all, the app waits behind every
// query queued before its own; with a lane per user it waits for its own load only.
void BM_EnableWhileAnotherUserFloods(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const pid_t flooder = startOtherUser(daemon().socket, connections, [](xpc::XpcClient& client) {
        while (client.callCommand({"isAnyFirewallEnabled"}, std::chrono::minutes(5))) {
        }
    });
    if (flooder < 0) {
        state.SkipWithError("the other user did not start");
        return;
    }
    // Every flooding connection has a query queued by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto client = daemon().connect();
    const auto rules = qox::platform::xpc::killSwitchRules("198.18.0.7", "").value();
    double worstMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = client->callCommand({"enableFirewall", rules}, std::chrono::minutes(5));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!reply || reply.value() != nlohmann::json::array({0})) {
            state.SkipWithError("enableFirewall failed");
            break;
        }
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
    }
    ::kill(flooder, SIGKILL);
    ::waitpid(flooder, nullptr, 0);
    state.counters["enable_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["worst_enable_ms"] = worstMs;
}
BENCHMARK(BM_EnableWhileAnotherUserFloods)
    ->Arg(0)
    ->Arg(16)
    ->Arg(63)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The app's enableFirewall while another user has `range(0)` enables queued whose loads hang
// until the tool time-out (3 s): the rules lock goes round in turn, so the app waits for the
// load in progress and its own, not for every load queued before it asked.
void BM_EnableBehindAnotherUsersHangingLoads(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    constexpr int kToolTimeoutMs = 3000;
    // Every load of the other user's rules hangs; the app's loads take 20 ms.
    Daemon hanging(
        "case \"$3\" in '') ;; *) grep -q 198.18.0.8 \"$3\" && exec sleep 600 ;; esac\n"
        "exec sleep 0.02\n",
        kToolTimeoutMs);
    const std::string otherRules = qox::platform::xpc::killSwitchRules("198.18.0.8", "").value();
    const pid_t other =
        startOtherUser(hanging.socket, queued, [&otherRules](xpc::XpcClient& client) {
            (void)client.callCommand({"enableFirewall", otherRules}, std::chrono::minutes(5));
        });
    if (other < 0) {
        state.SkipWithError("the other user did not start");
        return;
    }
    // Every enable of the other user is queued and the first one's load hangs by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto client = hanging.connect();
    const auto rules = qox::platform::xpc::killSwitchRules("198.18.0.7", "").value();
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = client->callCommand({"enableFirewall", rules}, std::chrono::minutes(5));
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!reply || reply.value() != nlohmann::json::array({0})) {
            state.SkipWithError("enableFirewall failed");
            break;
        }
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    state.counters["enable_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["tool_timeout_ms"] = kToolTimeoutMs;
}
BENCHMARK(BM_EnableBehindAnotherUsersHangingLoads)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident memory with 50 checked clients connected at once (each has its own thread).
void BM_HelperResidentMemoryWith50Clients(benchmark::State& state) {
    std::vector<std::unique_ptr<xpc::XpcClient>> clients;
    for (int i = 0; i < 50; ++i) clients.push_back(daemon().connect());
    for (auto _ : state) {
        for (auto& client : clients) {
            benchmark::DoNotOptimize(client->callCommand({"getVersion"}, std::chrono::seconds(10)));
        }
    }
    state.counters["clients"] = static_cast<double>(clients.size());
    state.counters["rss_KiB"] = static_cast<double>(daemon().residentKiB("VmRSS:"));
    state.counters["anon_KiB"] = static_cast<double>(daemon().residentKiB("RssAnon:"));
    state.counters["pss_KiB"] = static_cast<double>(daemon().residentKiB("Pss:", "smaps_rollup"));
}
BENCHMARK(BM_HelperResidentMemoryWith50Clients)->Iterations(20);

// The largest frame a peer may send, packed with short keys, without and with a repeated last
// key: what the helper's CPU spends on it (the test counts the duplicate check's comparisons).
void BM_DecodeAFrameFullOfKeys(benchmark::State& state) {
    const std::string body = qox::testing::objectOfKeys(32767, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(xpc::decodeFrameBody(body));
}
BENCHMARK(BM_DecodeAFrameFullOfKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
