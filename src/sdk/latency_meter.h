#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// Measures how long a TCP connect to a data centre takes. Only loopback addresses are really
// dialled (the stand-in never probes the internet); any other address gets a fixed figure
// derived from its host name, so lists sort the same on every run. A failed or timed-out
// measurement is 0.
class LatencyMeter {
  public:
    struct Target {
        std::optional<std::string> hostName;
        std::optional<std::string> ip;
        int port = 443;
    };
    using Completion = std::function<void(std::vector<long>)>;

    explicit LatencyMeter(int maxConcurrent = 10,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

    // Measures every target, at most maxConcurrent at once, on threads of its own; the
    // completion gets the figures in target order, on one of those threads (or at once for an
    // empty list). Blocks nobody.
    void measure(std::vector<Target> targets, Completion completion) const;

    // One target, on the calling thread.
    long measureOne(const Target& target) const;

    // The fixed figure for a non-loopback server: 15 to 299 ms.
    static long estimate(const std::string& key);
    static bool isLoopback(const std::string& ip);

  private:
    int maxConcurrent_;
    std::chrono::milliseconds timeout_;
};

}  // namespace qox::sdk
