/*
 * Holds the faults to inject, and lets callers sleep or block until told otherwise.
 * Fault::fromJson checks a description and toJson writes it back; set() stores a fault, and take()
 * hands out a copy for a matching request and counts down its uses. One mutex guards the faults,
 * the held paths and the shutdown flag, and one condition variable wakes both wait() and
 * passHold(). After shutdown() neither of them blocks until resume() is called.
 */
#include "provider/fault_injector.h"

#include <algorithm>
#include <cctype>

namespace qox::provider {

namespace {
Error faultError(const std::string& text) {
    return Error{"Provider", 10, "Invalid fault: " + text, nlohmann::json::object()};
}

// Long enough for any client time-out, short enough that a typo cannot wedge a test run.
constexpr long kMaxDelayMs = 10 * 60 * 1000;
}  // namespace

Result<Fault> Fault::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return faultError("expected a JSON object");
    }
    Fault fault;
    auto path = value.find("path");
    // The checks run left to right, so get is reached only on a string and front() only on a
    // non-empty one.
    if (path == value.end() || !path->is_string() || path->get<std::string>().empty() ||
        path->get<std::string>().front() != '/') {
        return faultError("\"path\" must be a path starting with /");
    }
    fault.path = path->get<std::string>();
    if (auto method = value.find("method"); method != value.end()) {
        if (!method->is_string()) {
            return faultError("\"method\" must be a string");
        }
        // take() compares methods exactly, so "get" is stored as "GET". An empty method is what
        // take() treats as any method.
        fault.method = method->get<std::string>();
        std::transform(fault.method.begin(), fault.method.end(), fault.method.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    // Counts the ways to alter the reply. At most one may be given, and none is accepted only with
    // delay_ms, so a delay can stand alone or go with one of them.
    int kinds = 0;
    if (auto status = value.find("http_status"); status != value.end()) {
        if (!status->is_number_integer() || status->get<int>() < 100 || status->get<int>() > 599) {
            return faultError("\"http_status\" must be an HTTP status code");
        }
        fault.httpStatus = status->get<int>();
        ++kinds;
    }
    if (auto code = value.find("envelope_code"); code != value.end()) {
        if (!code->is_number_integer()) {
            return faultError("\"envelope_code\" must be an integer");
        }
        fault.envelopeCode = code->get<long>();
        ++kinds;
    }
    if (auto body = value.find("body"); body != value.end()) {
        if (*body == "malformed") {
            fault.body = Body::Malformed;
        } else if (*body == "empty") {
            fault.body = Body::Empty;
        } else {
            return faultError("\"body\" must be \"malformed\" or \"empty\"");
        }
        ++kinds;
    }
    if (kinds > 1) {
        return faultError("give only one of \"http_status\", \"envelope_code\" and \"body\"");
    }
    if (auto delay = value.find("delay_ms"); delay != value.end()) {
        if (!delay->is_number_integer() || delay->get<long>() < 0 ||
            delay->get<long>() > kMaxDelayMs) {
            return faultError("\"delay_ms\" must be between 0 and " + std::to_string(kMaxDelayMs));
        }
        fault.delay = std::chrono::milliseconds(delay->get<long>());
    } else if (kinds == 0) {
        return faultError("nothing to inject");
    }
    // toJson() writes null for a fault without a limit, so null is taken here the same as a
    // missing member.
    if (auto times = value.find("times"); times != value.end() && !times->is_null()) {
        if (!times->is_number_integer() || times->get<long>() < 1) {
            return faultError("\"times\" must be a positive integer");
        }
        fault.times = times->get<int>();
    }
    return fault;
}

nlohmann::json Fault::toJson() const {
    nlohmann::json value = {{"path", path}, {"method", method}};
    if (httpStatus) {
        value["http_status"] = *httpStatus;
    }
    if (envelopeCode) {
        value["envelope_code"] = *envelopeCode;
    }
    if (delay.count() > 0) {
        value["delay_ms"] = delay.count();
    }
    if (body != Body::Normal) {
        value["body"] = body == Body::Malformed ? "malformed" : "empty";
    }
    value["times"] = times ? nlohmann::json(*times) : nlohmann::json(nullptr);
    return value;
}

void FaultInjector::set(Fault fault) {
    std::lock_guard lock(mutex_);
    // Path and method together are the key: a new GET fault replaces an earlier GET fault on that
    // path, remaining count included, but leaves one for every method in place.
    std::erase_if(faults_, [&](const Fault& existing) {
        return existing.path == fault.path && existing.method == fault.method;
    });
    faults_.push_back(std::move(fault));
}

void FaultInjector::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Fault> FaultInjector::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::optional<Fault> FaultInjector::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    // A fault for this very method wins over one for every method.
    auto matches = [&](const Fault& fault, bool exactMethod) {
        return fault.path == path && (exactMethod ? fault.method == method : fault.method.empty());
    };
    for (bool exactMethod : {true, false}) {
        auto it = std::find_if(faults_.begin(), faults_.end(),
                               [&](const Fault& fault) { return matches(fault, exactMethod); });
        if (it == faults_.end()) {
            continue;
        }
        // The copy is taken before the count drops: with times at 2, the first call returns 2 and
        // the second returns 1 and erases the fault. Without a count the fault stays until it is
        // cleared or replaced.
        Fault applied = *it;
        if (it->times && --*it->times == 0) {
            faults_.erase(it);
        }
        return applied;
    }
    return std::nullopt;
}

void FaultInjector::wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The predicate sends a wake-up meant for others, such as one from release(), back to waiting
    // for the rest of the delay; only shutdown() ends it early. The mutex is free during the wait.
    wakeUp_.wait_for(lock, delay, [this] { return shuttingDown_; });
}

void FaultInjector::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the lock keeps a waiter from missing it between testing the flag
        // and going to sleep.
        shuttingDown_ = true;
    }
    wakeUp_.notify_all();
}

void FaultInjector::resume() {
    std::lock_guard lock(mutex_);
    shuttingDown_ = false;
}

void FaultInjector::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void FaultInjector::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(path);
    }
    wakeUp_.notify_all();
}

void FaultInjector::passHold(const std::string& path) {
    std::unique_lock lock(mutex_);
    // There is no time limit here: the caller stays until its path is released or shutdown() is
    // called, and a path that is not held passes at once. Waiters share one condition variable, so
    // each rechecks its own path after a wake-up.
    wakeUp_.wait(lock, [&] { return shuttingDown_ || held_.count(path) == 0; });
}

}  // namespace qox::provider
