/*
 * Keeps analytics events in a file of JSON lines and uploads them in batches from the front of it.
 * track() merges properties into an event and appends it; flush() reads the queue, posts one batch
 * and leaves the file as it is until finishFlush() hears back. Success removes the sent lines and
 * starts the next batch, while failure keeps them for a later flush. One mutex guards the memory
 * state and both files, and it is released around the HTTP send and the scheduler call. Pending
 * callbacks hold weak pointers, so they do nothing once the client is gone.
 */
#include "platform/queued_analytics_client.h"

#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace qox::platform {

namespace {

constexpr const char* kDomain = "Analytics";

Error analyticsError(long code, std::string text) {
    return Error{kDomain, code, std::move(text), nlohmann::json::object()};
}

// Writes a sibling temporary file and renames it over the target, so a failed write leaves the old
// content in place. The result is false if either the write or the rename fails.
bool writeQueueFile(const std::string& path, const std::string& content) {
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, and the flush before the check
        // brings buffered write errors to light.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

// A missing file reads as no lines, which is how an empty queue looks after clearQueue(). Blank
// lines are skipped here for every caller, so they don't count towards the positions that
// dropFront() works with.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

}  // namespace

// Held by shared_ptr because upload and timer callbacks take weak_from_this(). Its helpers expect
// the caller to hold the mutex, except flush(), finishFlush() and scheduleNext(); flush() and
// finishFlush() lock it themselves, and it is not recursive.
struct QueuedAnalyticsClient::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<HttpClient> http;
    Options options;
    std::string queueFile;
    std::string corruptFile;
    std::string stateFile;

    mutable std::mutex mutex;
    std::string token;
    // Read again each time the loop is armed, so a new value from initialize() applies from the
    // next arming, not to a timer already running.
    std::chrono::milliseconds interval{0};
    bool loopStarted = false;
    std::string distinctId;
    nlohmann::json superProperties = nlohmann::json::object();
    bool optedOut = false;
    bool allowsIpGeolocation = true;
    // The state file holds the state as it is now (written by us since the last change).
    mutable bool stateWritten = false;
    // Start times by event name, kept in memory only. track() uses up an entry, so one timeEvent()
    // gives a duration to one event.
    std::map<std::string, std::chrono::system_clock::time_point> timers;
    // At most one upload runs at a time. Since track() only appends, the lines that were sent are
    // still at the front when the answer arrives.
    bool inFlight = false;
    std::uint64_t generation = 0;  // bumped whenever the queue is emptied wholesale

    // Runs with the mutex held, so a handler that called back into the client would deadlock.
    void report(const Error& error) const {
        if (options.onError) {
            options.onError(error);
        } else {
            Log::warning("Analytics", error.localizedDescription);
        }
    }

    // Each field is taken only if it has the expected type; otherwise its default stays. For
    // example, an "optedOut" stored as a string is ignored while a good "distinctId" beside it is
    // still loaded.
    void loadState() {
        std::ifstream in(stateFile, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            // With exceptions turned off, broken JSON gives a discarded value that is not an
            // object and so lands in the branch that moves the file aside.
            const auto state = nlohmann::json::parse(text.str(), nullptr, false);
            if (state.is_object()) {
                if (state.contains("distinctId") && state["distinctId"].is_string()) {
                    distinctId = state["distinctId"].get<std::string>();
                }
                if (state.contains("superProperties") && state["superProperties"].is_object()) {
                    superProperties = state["superProperties"];
                }
                if (state.contains("optedOut") && state["optedOut"].is_boolean()) {
                    optedOut = state["optedOut"].get<bool>();
                }
                if (state.contains("allowsIpGeolocation") &&
                    state["allowsIpGeolocation"].is_boolean()) {
                    allowsIpGeolocation = state["allowsIpGeolocation"].get<bool>();
                }
            } else {
                // Keep the unreadable file for inspection; start from defaults.
                std::error_code ec;
                std::filesystem::rename(stateFile, stateFile + ".corrupt", ec);
                report(analyticsError(
                    2, "unreadable analytics state in " + stateFile + " moved aside"));
            }
        }
        // Covers a first start, an unreadable file and a stored empty id. The new id is saved at
        // once so that the next start finds the same one.
        if (distinctId.empty()) {
            distinctId = makeRequestId();
            saveState();
        }
    }

    void saveState() const {
        const nlohmann::json state = {{"distinctId", distinctId},
                                      {"superProperties", superProperties},
                                      {"optedOut", optedOut},
                                      {"allowsIpGeolocation", allowsIpGeolocation}};
        // The outcome is remembered so that registerSuperProperties() can try again after a failed
        // write, even when the properties have not changed.
        stateWritten = makeDirectories(options.folder) && writeQueueFile(stateFile, state.dump());
        if (!stateWritten) {
            report(analyticsError(3, "cannot write " + stateFile));
        }
    }

    void append(const nlohmann::json& event) const {
        if (!makeDirectories(options.folder)) {
            report(analyticsError(3, "cannot create " + options.folder));
            return;
        }
        // A line cut short by a crash must not swallow the next event.
        bool needsNewline = false;
        {
            std::ifstream in(queueFile, std::ios::binary | std::ios::ate);
            // An empty file has no last byte to look at, and a missing one fails to open; neither
            // needs a separator.
            if (in && in.tellg() > 0) {
                in.seekg(-1, std::ios::end);
                needsNewline = in.get() != '\n';
            }
        }
        std::ofstream out(queueFile, std::ios::binary | std::ios::app);
        // The newline turns the cut-off text into a line of its own, which readQueue() can later
        // set aside without touching the event written next.
        if (needsNewline) {
            out << '\n';
        }
        out << event.dump() << '\n';
        out.flush();
        if (!out) {
            report(analyticsError(3, "cannot append to " + queueFile));
        }
    }

    // Valid events in queue order; corrupt lines are moved aside and reported.
    std::vector<nlohmann::json> readQueue() const {
        const auto lines = readLines(queueFile);
        std::vector<nlohmann::json> events;
        std::vector<std::string> valid;
        std::string corrupt;
        for (const auto& line : lines) {
            // Parsing without exceptions lets one bad line be sorted out while the lines around it
            // are still read.
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object() && event.contains("event") && event["event"].is_string() &&
                event.contains("properties") && event["properties"].is_object()) {
                events.push_back(std::move(event));
                valid.push_back(line);
            } else {
                corrupt += line + '\n';
            }
        }
        // Corrupt lines are stored in the side file first and the queue is rewritten after that.
        // In the reverse order, a failure between the two steps would lose them.
        if (!corrupt.empty()) {
            std::ofstream aside(corruptFile, std::ios::binary | std::ios::app);
            aside << corrupt;
            aside.flush();
            if (!aside) {
                report(analyticsError(3, "cannot move corrupt analytics lines to " + corruptFile));
                return events;  // leave the queue file as it is rather than lose the lines
            }
            std::string rest;
            for (const auto& line : valid) {
                rest += line + '\n';
            }
            writeQueueFile(queueFile, rest);
            report(analyticsError(1, std::to_string(lines.size() - valid.size()) +
                                         " corrupt analytics event(s) moved to " + corruptFile));
        }
        return events;
    }

    void dropFront(std::size_t count) const {
        const auto lines = readLines(queueFile);
        std::string rest;
        for (std::size_t i = std::min(count, lines.size()); i < lines.size(); ++i) {
            rest += lines[i] + '\n';
        }
        if (!writeQueueFile(queueFile, rest)) {
            report(analyticsError(3, "cannot rewrite " + queueFile));
        }
    }

    void clearQueue() {
        // Marks the upload in flight as belonging to the old queue, so its success can't remove
        // events that were queued afterwards.
        ++generation;
        std::error_code ec;
        std::filesystem::remove(queueFile, ec);
    }

    // Does nothing without an endpoint, during another upload or after an opt-out. Otherwise it
    // sends one batch, and finishFlush() carries on with the rest: 120 events with a batch size of
    // 50 go out as 50, 50 and 20.
    void flush() {
        std::unique_lock lock(mutex);
        if (options.endpoint.empty() || inFlight || optedOut) {
            return;
        }
        auto events = readQueue();
        if (events.empty()) {
            return;
        }
        if (events.size() > options.batchSize) {
            events.resize(options.batchSize);
        }
        nlohmann::json batch = nlohmann::json::array();
        for (auto& event : events) {
            auto& properties = event["properties"];
            // Events tracked before initialize() were stored without a token and get it here, in
            // the request only. A token already stored with an event is kept.
            if (!properties.contains("token") && !token.empty()) {
                properties["token"] = token;
            }
            batch.push_back(std::move(event));
        }
        inFlight = true;
        const std::size_t count = batch.size();
        // Count and generation are noted under the same lock as the read, so they describe exactly
        // the lines in this batch.
        const std::uint64_t sentGeneration = generation;
        HttpRequest request;
        request.method = "POST";
        request.url = options.endpoint;
        request.setHeader("Content-Type", "application/json");
        request.setHeader("Accept", "application/json");
        request.body = batch.dump();
        // Released before sending because finishFlush() takes the same mutex and would deadlock if
        // the completion ran inside send().
        lock.unlock();

        std::weak_ptr<Impl> weak = weak_from_this();
        http->send(std::move(request), nullptr, StatusValidation(true),
                   [weak, count, sentGeneration](DataResponse response) {
                       if (auto self = weak.lock()) {
                           self->finishFlush(response, count, sentGeneration);
                       }
                   });
    }

    void finishFlush(const DataResponse& response, std::size_t count,
                     std::uint64_t sentGeneration) {
        bool more = false;
        {
            std::lock_guard lock(mutex);
            inFlight = false;
            // The events stay in the file and no new attempt starts from here; the next flush()
            // sends them again from the front.
            if (response.error) {
                Error error = *response.error;
                error.localizedDescription =
                    "analytics upload failed, events kept: " + error.localizedDescription;
                report(error);
                return;
            }
            // A mismatch means the queue was emptied while the upload ran. Suppose 50 events were
            // sent, the user opted out and in again, and 3 new events were tracked: dropping 50
            // lines would delete those 3.
            if (sentGeneration == generation) {
                dropFront(count);
            }
            more = !readLines(queueFile).empty();
        }
        if (more) {
            // Called after the lock's scope has ended, since flush() locks the mutex again.
            flush();
        }
    }

    // Each timer fires once, so the callback arms the next one after its flush. The chain ends by
    // itself when the client is destroyed and the weak pointer no longer locks.
    void scheduleNext() {
        if (!options.schedule) {
            return;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        options.schedule(interval, [weak] {
            if (auto self = weak.lock()) {
                self->flush();
                self->scheduleNext();
            }
        });
    }
};

QueuedAnalyticsClient::Options QueuedAnalyticsClient::defaultOptions(
    const DeploymentConfig& config) {
    Options options;
    options.folder = xdgDataHome() + "/QoxVPN";
    options.endpoint = config.value(DeploymentConfig::kAnalyticsEndpoint);
    return options;
}

// Paths and defaults are set before loadState(), which needs the state path and may write the
// file. The lock is taken here too, so that onError is called under the same conditions as
// everywhere else.
QueuedAnalyticsClient::QueuedAnalyticsClient(std::shared_ptr<HttpClient> http, Options options)
    : impl_(std::make_shared<Impl>()) {
    impl_->http = std::move(http);
    impl_->options = std::move(options);
    if (!impl_->options.now) {
        impl_->options.now = [] { return std::chrono::system_clock::now(); };
    }
    // A batch size of zero would cut every batch down to nothing, so the queue would never get
    // shorter.
    if (impl_->options.batchSize == 0) {
        impl_->options.batchSize = 1;
    }
    const std::filesystem::path folder(impl_->options.folder);
    impl_->queueFile = (folder / "analytics-queue.jsonl").string();
    impl_->corruptFile = (folder / "analytics-queue.corrupt.jsonl").string();
    impl_->stateFile = (folder / "analytics-state.json").string();
    std::lock_guard lock(impl_->mutex);
    impl_->loadState();
}

QueuedAnalyticsClient::~QueuedAnalyticsClient() = default;

// May be called again to change the token or interval without starting a second loop. A first call
// with a zero interval starts none, and a later call with a positive one still can.
void QueuedAnalyticsClient::initialize(const std::string& projectToken,
                                       std::chrono::milliseconds flushInterval) {
    bool start = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->token = projectToken;
        impl_->interval = flushInterval;
        start = !impl_->loopStarted && flushInterval.count() > 0;
        impl_->loopStarted = impl_->loopStarted || start;
    }
    if (start) {
        // Outside the lock, because a scheduler that runs its callback straight away would reach
        // flush() and lock the mutex again.
        impl_->scheduleNext();
    }
}

// Later values win: super properties first, then the caller's, then the fields set here. With
// super properties {"plan": "a"} and an argument {"plan": "b"}, the event carries "b".
void QueuedAnalyticsClient::track(const std::string& event, const nlohmann::json& properties) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->optedOut) {
        return;
    }
    const auto now = impl_->options.now();
    nlohmann::json merged = impl_->superProperties;
    if (properties.is_object()) {
        merged.update(properties);
    }
    if (const auto timer = impl_->timers.find(event); timer != impl_->timers.end()) {
        // Seconds with a fraction, so 2500 ms are stored as 2.5. This replaces any "$duration"
        // given by the caller.
        merged["$duration"] = std::chrono::duration<double>(now - timer->second).count();
        impl_->timers.erase(timer);
    }
    merged["distinct_id"] = impl_->distinctId;
    merged["time"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Made once and stored with the event, so an upload repeated after a failure carries the same
    // id.
    merged["$insert_id"] = makeRequestId();
    merged["ip"] = impl_->allowsIpGeolocation ? 1 : 0;
    if (!impl_->token.empty()) {
        merged["token"] = impl_->token;
    }
    impl_->append({{"event", event}, {"properties", std::move(merged)}});
}

// A second call for the same event before it is tracked restarts its timer.
void QueuedAnalyticsClient::timeEvent(const std::string& event) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->optedOut) {
        impl_->timers[event] = impl_->options.now();
    }
}

// Applies to events tracked from now on; those already queued keep the id they were written with.
void QueuedAnalyticsClient::identify(const std::string& distinctId) {
    std::lock_guard lock(impl_->mutex);
    if (distinctId.empty() || distinctId == impl_->distinctId) {
        return;
    }
    impl_->distinctId = distinctId;
    impl_->saveState();
}

void QueuedAnalyticsClient::registerSuperProperties(const nlohmann::json& properties) {
    if (!properties.is_object()) {
        return;
    }
    std::lock_guard lock(impl_->mutex);
    // Every tracker made sets the same common properties again: no write when nothing changes.
    nlohmann::json updated = impl_->superProperties;
    // Merges into the existing set: keys with the same name are replaced and the others stay.
    updated.update(properties);
    if (impl_->stateWritten && updated == impl_->superProperties) {
        return;
    }
    impl_->superProperties = std::move(updated);
    impl_->saveState();
}

void QueuedAnalyticsClient::clearSuperProperties() {
    std::lock_guard lock(impl_->mutex);
    impl_->superProperties = nlohmann::json::object();
    impl_->saveState();
}

void QueuedAnalyticsClient::setAllowsIpGeolocation(bool allowed) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->allowsIpGeolocation != allowed) {
        impl_->allowsIpGeolocation = allowed;
        impl_->saveState();
    }
}

// Starts a new identity but keeps the queue, the opt-out and the geolocation choice. Queued events
// still go out under the old id.
void QueuedAnalyticsClient::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->distinctId = makeRequestId();
    impl_->superProperties = nlohmann::json::object();
    impl_->timers.clear();
    impl_->saveState();
}

// Drops events that have not been uploaded as well as stopping new ones. The flag is saved, so the
// choice survives a restart.
void QueuedAnalyticsClient::optOutTracking() {
    std::lock_guard lock(impl_->mutex);
    impl_->optedOut = true;
    impl_->timers.clear();
    impl_->clearQueue();
    impl_->saveState();
}

void QueuedAnalyticsClient::optInTracking() {
    std::lock_guard lock(impl_->mutex);
    impl_->optedOut = false;
    impl_->saveState();
}

bool QueuedAnalyticsClient::hasOptedOut() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->optedOut;
}

void QueuedAnalyticsClient::flush() {
    impl_->flush();
}

std::string QueuedAnalyticsClient::distinctId() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->distinctId;
}

// Reads the file on each call, so events left from an earlier run count too. Unlike readQueue(),
// it leaves corrupt lines where they are.
std::size_t QueuedAnalyticsClient::queuedCount() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t count = 0;
    for (const auto& line : readLines(impl_->queueFile)) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        count += event.is_object() ? 1 : 0;
    }
    return count;
}

// Needs no lock, as the path does not change after construction.
std::string QueuedAnalyticsClient::queuePath() const {
    return impl_->queueFile;
}

}  // namespace qox::platform
