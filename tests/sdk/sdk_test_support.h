#pragma once

#include "sdk/connection_manager.h"
#include "sdk/helper_connection.h"
#include "sdk/sdk_backend.h"
#include "sdk/system_extension_manager.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qox::sdk::testing {

inline std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qox-sdk-XXXXXX").string();
    // mkdtemp creates the directory and writes its unique name over the six X characters, so the
    // string must be writable and holds the final path afterwards. The caller has to remove the
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

inline Configuration validConfiguration() {
    Configuration configuration;
    configuration.vpnLogging = true;
    configuration.persistVpnDetails = true;
    configuration.secretKey = std::string(40, 'a');
    configuration.tunnelProviderBundleId = "com.qox.vpn.openvpn-tunnel";
    configuration.appGroupId = "group.com.qox.vpn";
    configuration.wireGuardProviderBundleId = "com.qox.vpn.wireguard-tunnel";
    return configuration;
}

// A log of what the SDK reported, in order, with the reporting threads; waits without sleeping.
class EventLog {
  public:
    // The text and its thread are added under one lock, so the same index in both lists belongs to
    // the same event.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    // Waits until the event has been seen `times` times (5 s at most).
    bool waitFor(const std::string& event, int times = 1) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so an event logged earlier counts too.
        // Texts must match in full: "connected" is not found in "disconnected type=1". The result
        // is false when the time runs out.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::count(events_.begin(), events_.end(), event) >= times;
        });
    }
    // The predicate runs while the mutex is held, so it must use the list it is given and not call
    // this log, which would lock the mutex twice.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done(events_); });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        threads_.clear();
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events that start with the prefix, in order.
    std::vector<std::string> matching(const std::string& prefix) const {
        // events() takes the lock and returns a copy, so this method must not lock as well.
        // Searching backwards from position 0 can match only at the start: "dial error" finds
        // "dial error 5200", but "error" does not.
        std::vector<std::string> out;
        for (const auto& event : events()) {
            if (event.rfind(prefix, 0) == 0) {
                out.push_back(event);
            }
        }
        return out;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

// Records every connection-manager and blocker report as a short text.
class RecordingDelegate : public ConnectionManagerDelegate, public BlockerDelegate {
  public:
    // Keeps only a reference, so the log must outlive the delegate.
    explicit RecordingDelegate(EventLog& log) : log_(log) {}

    void didInitialize(ConnectionManager&) override { log_.add("initialised"); }
    void didStartConnecting(const std::optional<ConnectionDetails>&) override {
        log_.add("connecting");
    }
    void didConnect(const std::optional<ConnectionDetails>& details) override {
        // Saved before logging, so a test that wakes on "connected" gets the details of this
        // connection from lastDetails().
        remember(details);
        log_.add("connected");
    }
    void didDisconnect(const std::optional<ConnectionDetails>& details) override {
        remember(details);
        // Relies on the details being present. Type 1 with both flags set gives "disconnected
        // type=1 cancelled manual".
        log_.add("disconnected type=" + std::to_string(details->disconnectionType) +
                 (details->cancelled ? " cancelled" : "") +
                 (details->manualDisconnection ? " manual" : ""));
    }
    void didReceiveConnectedLocation(const std::optional<Location>& location,
                                     const std::optional<Error>&) override {
        log_.add("location " + (location && location->ip ? *location->ip : std::string("none")));
    }
    void didFailToAccessInternet(const std::string&,
                                 const std::optional<ConnectionDetails>&) override {
        log_.add("no internet");
    }
    void didRedial(const std::optional<ConnectionDetails>&,
                   const std::optional<Error>& error) override {
        // A redial without an error is logged as "redial 0".
        log_.add("redial " + std::to_string(error ? error->code : 0));
    }
    void didReceiveDialError(const std::optional<Error>& error,
                             const std::optional<ConnectionDetails>& details) override {
        remember(details);
        log_.add("dial error " + std::to_string(error ? error->code : 0));
    }
    void didChangeBlockerStatus(int status, const std::optional<Error>&,
                                const std::optional<std::string>& message) override {
        // Without a message the text still ends in a space, as in "blocker 1 ", and an exact wait
        // has to include it.
        log_.add("blocker " + std::to_string(status) + " " + message.value_or(""));
    }
    void didReceiveBlockerData(const std::optional<BlockerCounters>& counters) override {
        std::lock_guard lock(mutex_);
        // -1 marks a report without counters, which keeps it apart from a real count of 0. These
        // reports do not reach the log, so waiting on the log does not see them.
        lastBlocked = counters ? counters->totalBlocked : -1;
        ++blockerSamples;
    }

    ConnectionDetails lastDetails() const {
        std::lock_guard lock(mutex_);
        return details_;
    }

    // Public, so that a test can hold it while it reads the two counters below during a run.
    mutable std::mutex mutex_;
    long lastBlocked = 0;
    int blockerSamples = 0;

  private:
    void remember(const std::optional<ConnectionDetails>& details) {
        std::lock_guard lock(mutex_);
        // A report without details leaves the last known ones in place. The lock ends with this
        // method, so it is never held while the log takes its own.
        if (details) {
            details_ = *details;
        }
    }
    EventLog& log_;
    ConnectionDetails details_;
};

// The real HTTP client library against the in-process provider; each exchange on a thread of
// its own, like a network stack would complete it.
class HttplibTransport : public SdkTransport {
  public:
    void send(Request request, Completion completion) override {
        // The thread owns the request and the completion and does not touch this object, so the
        // transport may be gone before the exchange ends. The completion runs on that thread, and
        // whatever it refers to must still exist then.
        std::thread([request = std::move(request), completion = std::move(completion)] {
            const auto schemeEnd = request.url.find("://");
            const auto pathStart = request.url.find('/', schemeEnd + 3);
            httplib::Client client(request.url.substr(0, pathStart));
            client.set_read_timeout(
                std::chrono::duration_cast<std::chrono::seconds>(request.timeout).count(), 0);
            const auto path = request.url.substr(pathStart);
            auto result = request.method == "POST"
                              ? client.Post(path, request.body, "application/json")
                              : client.Get(path);
            // Only an exchange without an HTTP response ends here, always with the same code, even
            // after a read time-out. A status such as 503 is passed on as a reply.
            if (!result) {
                completion(Error{"NSURLErrorDomain", -1004, "Cannot connect to host", {}});
                return;
            }
            completion(Reply{result->status, result->body});
        }).detach();
    }
};

// A helper that answers from a table, recording every call.
class FakeHelperConnection : public HelperConnection {
  public:
    Result<nlohmann::json> call(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so unanswered calls show up too. Only the first argument
        // selects the reply, and there must be at least one.
        calls.push_back(arguments);
        auto it = replies.find(arguments.front());
        if (it == replies.end()) {
            // Reports a time-out at once, without waiting for the time the caller allowed.
            return Error{"XPCConnection", 3, "No reply within the time-out", {}};
        }
        return it->second;
    }
    std::vector<std::vector<std::string>> recordedCalls() {
        std::lock_guard lock(mutex_);
        return calls;
    }

    std::mutex mutex_;
    std::map<std::string, nlohmann::json> replies;
    std::vector<std::vector<std::string>> calls;
};

}  // namespace qox::sdk::testing
