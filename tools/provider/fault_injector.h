#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qox::provider {

// A misbehaviour to apply to the requests of one endpoint, for testing how the client copes.
// A delay comes first; then at most one of a status, an envelope code or a broken body replaces
// the normal answer. With only a delay the normal handler answers afterwards.
struct Fault {
    enum class Body { Normal, Malformed, Empty };

    std::string path;
    std::string method;  // empty: every method
    std::optional<int> httpStatus;
    std::optional<long> envelopeCode;
    std::chrono::milliseconds delay{0};
    Body body = Body::Normal;
    std::optional<int> times;  // nothing: unlimited

    // From {"path", "method", "http_status" | "envelope_code" | "delay_ms" | "body", "times"}.
    static Result<Fault> fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
};

class FaultInjector {
  public:
    // Replaces an earlier fault for the same path and method.
    void set(Fault fault);
    void clear();
    std::vector<Fault> faults() const;

    // The fault that applies to this request, counting one use of it.
    std::optional<Fault> take(const std::string& method, const std::string& path);

    // Waits out a delay; returns early once shutdown() is called so the server can stop.
    void wait(std::chrono::milliseconds delay);
    void shutdown();
    // Delays apply again (after a restart).
    void resume();

    // Requests for `path` wait, before any fault, until release(path) or shutdown(): a test
    // holds an answer until what it checks has happened.
    void hold(const std::string& path);
    void release(const std::string& path);
    // Returns once `path` is not held (at once when it is not).
    void passHold(const std::string& path);

  private:
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool shuttingDown_ = false;
    std::vector<Fault> faults_;
    std::set<std::string> held_;
};

}  // namespace qox::provider
