/*
 * Settles one connect request through whichever of three outcomes arrives first: accepted,
 * refused, or stopped before the SDK. Each outcome calls claim() before it touches anything, so a
 * later one returns without effect. The winner adjusts the stored trace or tracks the event, and
 * then calls the completion if there is one.
 */
#include "engine/connect_attempt.h"

#include "engine/engine.h"
#include "sdk/sdk_errors.h"

namespace qox::engine {

using Server = catalogue::Server;

ConnectAttempt::ConnectAttempt(std::shared_ptr<core::AppPreferences> appPreferences,
                               std::shared_ptr<core::EventTracker> eventTracker, Trace trace,
                               nlohmann::json connectProperties, Completion completion)
    : appPreferences_(std::move(appPreferences)),
      eventTracker_(std::move(eventTracker)),
      trace_(std::move(trace)),
      connectProperties_(std::move(connectProperties)),
      completion_(std::move(completion)) {}

void ConnectAttempt::accepted() {
    if (!claim()) {
        return;
    }
    eventTracker_->track(core::EventTracker::Event::appConnect, connectProperties_);
    if (completion_) completion_(std::nullopt);
}

bool ConnectAttempt::failed(const std::optional<Error>& error) {
    if (!claim()) {
        return false;
    }
    if (error && (error->code == sdk::sdk_error::kAttemptInProgress ||
                  error->code == sdk::sdk_error::kAlreadyConnected)) {
        // The earlier identifier goes back, while the last connection becomes this attempt's
        // record; the caller hears no error.
        appPreferences_->setOnGoingConnectionId(trace_.previousId);
        appPreferences_->setLastConnection<Server>(trace_.record);
        if (completion_) completion_(std::nullopt);
        return false;
    }
    // Only the last connection is put back here; the stored identifier is left as it is.
    appPreferences_->setLastConnection<Server>(trace_.previousRecord);
    if (completion_) {
        completion_(error ? *error
                          : Error{Engine::kErrorDomain,
                                  Engine::kSdkGaveNoError,
                                  "The connection could not be started",
                                  {}});
    }
    return true;
}

void ConnectAttempt::rollBack(const Error& error) {
    if (!claim()) {
        return;
    }
    appPreferences_->setLastConnection<Server>(trace_.previousRecord);
    if (completion_) completion_(error);
}

}  // namespace qox::engine
