/*
 * Produces one latency figure in milliseconds per target, from a real TCP connect for loopback
 * addresses and from a hash of the host name or IP otherwise. A batch is spread over detached
 * threads that share one run on the heap: each claims the next index, writes its figure into that
 * slot and repeats until none is left. The threads keep the run alive, so the meter itself may go
 * away while they work.
 */
#include "sdk/latency_meter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

namespace qox::sdk {

namespace {

// Connects without blocking past the time-out; the elapsed time in ms (at least 1), or 0.
long timedConnect(const std::string& ip, int port, std::chrono::milliseconds timeout) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    // inet_pton takes only literal addresses, so no name lookup can stall here. Both views share
    // the same storage, which is large enough for either family.
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        return 0;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    long result = 0;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (rc != 0 && errno == EINPROGRESS) {
        // A return of 0 means the time-out passed and -1 that poll failed; both count as a failed
        // measurement.
        pollfd entry{fd, POLLOUT, 0};
        rc = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (rc == 1) {
            // A refused connection also wakes poll, so only SO_ERROR tells success from failure.
            int error = 0;
            socklen_t size = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            rc = error == 0 ? 0 : -1;
        } else {
            rc = -1;
        }
    }
    if (rc == 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // A connect that takes under a millisecond truncates to 0, which would read as a failure.
        result = std::max<long>(1, static_cast<long>(elapsed.count()));
    }
    ::close(fd);
    return result;
}

}  // namespace

// At least one worker is needed, or a batch would never complete.
LatencyMeter::LatencyMeter(int maxConcurrent, std::chrono::milliseconds timeout)
    : maxConcurrent_(std::max(1, maxConcurrent)), timeout_(timeout) {}

bool LatencyMeter::isLoopback(const std::string& ip) {
    in_addr v4{};
    if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
        // Looks at the top byte in host order, so the whole 127 block counts as loopback.
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, ip.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

long LatencyMeter::estimate(const std::string& key) {
    // FNV-1a: stable across runs and platforms, unlike std::hash.
    std::uint64_t hash = 1469598103934665603ULL;
    // Unsigned, so bytes from 0x80 up hash alike whether or not plain char is signed.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // The remainder runs from 0 to 284: a remainder of 100 gives 115.
    return 15 + static_cast<long>(hash % 285);
}

long LatencyMeter::measureOne(const Target& target) const {
    if (target.ip && isLoopback(*target.ip)) {
        return timedConnect(*target.ip, target.port, timeout_);
    }
    if (target.hostName && !target.hostName->empty()) {
        return estimate(*target.hostName);
    }
    if (target.ip && !target.ip->empty()) {
        return estimate(*target.ip);
    }
    return 0;
}

void LatencyMeter::measure(std::vector<Target> targets, Completion completion) const {
    if (targets.empty()) {
        completion({});
        return;
    }
    struct Run {
        std::vector<Target> targets;
        std::vector<long> results;
        std::atomic<std::size_t> next{0};
        std::atomic<int> running{0};
        Completion completion;
    };
    auto run = std::make_shared<Run>();
    run->targets = std::move(targets);
    // Sized up front so that workers write to separate slots and the vector never reallocates
    // under them.
    run->results.assign(run->targets.size(), 0);
    run->completion = std::move(completion);
    const int workers = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(maxConcurrent_), run->targets.size()));
    // Set before the first thread starts; otherwise a quick worker could reach zero while others
    // are still to come.
    run->running = workers;
    // A copy, because the detached threads may outlive this object.
    const LatencyMeter meter = *this;
    for (int i = 0; i < workers; ++i) {
        std::thread([run, meter] {
            for (std::size_t index = run->next++; index < run->targets.size();
                 index = run->next++) {
                run->results[index] = meter.measureOne(run->targets[index]);
            }
            // The last worker out delivers: every result is written by then.
            if (--run->running == 0) {
                run->completion(std::move(run->results));
            }
        }).detach();
    }
}

}  // namespace qox::sdk
