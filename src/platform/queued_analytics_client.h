#pragma once

#include "platform/analytics_client.h"
#include "platform/deployment_config.h"
#include "platform/error.h"
#include "platform/http_client.h"

#include <functional>
#include <memory>

namespace qox::platform {

// Analytics client over an on-disk queue: every event is appended as one JSON line to
// <folder>/analytics-queue.jsonl and removed only after the endpoint answered a batch with
// 2xx, so events survive restarts and failed uploads. Batches are POSTed as a JSON array of
// {"event", "properties"} objects. Identity, super properties and the opt-out live in
// <folder>/analytics-state.json. Corrupt queue lines are moved to
// analytics-queue.corrupt.jsonl and reported, never sent and never silently dropped.
//
// The flush loop is driven by `schedule`, a one-shot timer the caller supplies (a QTimer
// single shot in the app, a manual one in tests): after initialize() the client asks it to
// call back after each flush interval. Without it, only flush() sends.
class QueuedAnalyticsClient : public AnalyticsClient {
  public:
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    struct Options {
        std::string folder;    // Application Support
        std::string endpoint;  // full URL; empty keeps events local
        std::size_t batchSize = 50;
        Scheduler schedule;
        std::function<std::chrono::system_clock::time_point()> now;  // default: system clock
        // Called (from any thread, with the client's lock held: it must not call back into
        // the client) for problems worth a diagnostic: corrupt lines, failed uploads,
        // unwritable files. Default: standard error.
        std::function<void(const Error&)> onError;
    };

    // Folder $XDG_DATA_HOME/QoxVPN and the configuration's analytics endpoint.
    static Options defaultOptions(const DeploymentConfig& config);

    QueuedAnalyticsClient(std::shared_ptr<HttpClient> http, Options options);
    ~QueuedAnalyticsClient() override;

    void initialize(const std::string& projectToken,
                    std::chrono::milliseconds flushInterval) override;
    void track(const std::string& event,
               const nlohmann::json& properties = nlohmann::json::object()) override;
    void timeEvent(const std::string& event) override;
    void identify(const std::string& distinctId) override;
    void registerSuperProperties(const nlohmann::json& properties) override;
    void clearSuperProperties() override;
    void setAllowsIpGeolocation(bool allowed) override;
    void reset() override;
    void optOutTracking() override;
    void optInTracking() override;
    bool hasOptedOut() const override;
    void flush() override;

    std::string distinctId() const;
    // Events waiting in the queue file (valid lines only).
    std::size_t queuedCount() const;
    std::string queuePath() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qox::platform
