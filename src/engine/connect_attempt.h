#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::engine {

// One connect request handed to the SDK: what the SDK's answer does to the stored trace of the
// attempt (identifier and last connection) and to the caller. The first answer counts; the
// caller hears exactly one outcome.
class ConnectAttempt {
  public:
    using Completion = std::function<void(const std::optional<Error>&)>;

    struct Trace {
        std::optional<std::string> previousId;
        std::optional<catalogue::LastConnection> previousRecord;
        std::optional<catalogue::LastConnection> record;
    };

    ConnectAttempt(std::shared_ptr<core::AppPreferences> appPreferences,
                   std::shared_ptr<core::EventTracker> eventTracker, Trace trace,
                   nlohmann::json connectProperties, Completion completion);

    // The SDK took the request: "app_connect", then no error.
    void accepted();
    // The SDK refused it. 5043 and 5104 change nothing (the identifier goes back); any other
    // error, or none at all, is a failure: the previous last connection is restored. True when
    // this answer was such a failure.
    bool failed(const std::optional<Error>& error);
    // Failed before reaching the SDK.
    void rollBack(const Error& error);

  private:
    bool claim() { return !answered_.exchange(true); }

    std::shared_ptr<core::AppPreferences> appPreferences_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    Trace trace_;
    nlohmann::json connectProperties_;
    Completion completion_;
    std::atomic<bool> answered_{false};
};

}  // namespace qox::engine
