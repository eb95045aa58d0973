// The helper daemon as it runs: resident memory while serving, and a "getVersion" round trip
// through the client library against the same request sent and received by hand on the same
// kind of connection. The bench signs itself (it is the client) and a copy of the helper with
// a throwaway identity, and removes the signatures when done.
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_client.h"
#include "platform/xpc/xpc_message.h"
#include "signing/cms_signer.h"
#include "signing/throwaway_pki.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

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

    Daemon() {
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

        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string listen = "--listen";
        std::vector<char*> argv{const_cast<char*>(helper.c_str()), listen.data(), socket.data(),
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

// The same request, pre-encoded, written and its reply frames read by hand: no client-side
// encoding, decoding or bookkeeping. The helper's own log call comes first, then the reply.
void BM_GetVersionBareSendReceive(benchmark::State& state) {
    auto client = daemon().connect();
    const int fd = client->fd();
    const auto frame = xpc::encodeFrame(xpc::encodeMessage(xpc::Request{
                                            1, std::string(xpc::kConnectWithPathsMethod), "",
                                            xpc::encodeArguments({"getVersion"})}))
                           .value();
    // getVersion answers with two log frames and one reply frame.
    std::string buffer(64 * 1024, '\0');
    for (auto _ : state) {
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        int frames = 0;
        std::size_t have = 0;
        while (frames < 3) {
            const ssize_t n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
            if (n <= 0) {
                state.SkipWithError("closed");
                return;
            }
            have += static_cast<std::size_t>(n);
            std::size_t at = 0;
            frames = 0;
            while (have - at >= 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + at);
                const std::size_t length = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) |
                                           (std::size_t{b[2]} << 8) | b[3];
                if (have - at - 4 < length) break;
                at += 4 + length;
                ++frames;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_GetVersionBareSendReceive);

// A new connection each time: includes the signature check of the client.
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

}  // namespace

BENCHMARK_MAIN();
