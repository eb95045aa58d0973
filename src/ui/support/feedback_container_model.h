#pragma once

#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "engine/engine_records.h"
#include "platform/observable.h"
#include "platform/timer_scheduler.h"
#include "ui/kit/vpn_controls.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qox::support {

// The feedback button's rules: shown while a connection is up and its feedback is due, opening
// the prompt by itself until the desired-outcome question got a thumbs-up, and locked for a
// moment after an answer before it closes the prompt and hides.
class FeedbackContainerModel {
  public:
    static constexpr std::chrono::milliseconds kCloseAfterFeedback{3200};

    // Where the prompt is shown; the view presents it.
    struct Prompt {
        std::function<bool()> isShown;
        std::function<void()> present;
        std::function<void()> dismiss;
    };

    struct Services {
        std::shared_ptr<core::AppPreferences> appPreference;
        std::shared_ptr<core::PreservedPreferences> preservedPreference;
        std::shared_ptr<kit::VpnControls> vpn;  // the SDK's status
        std::shared_ptr<platform::TimerScheduler> timers;
    };

    FeedbackContainerModel(Services services, Prompt prompt);
    ~FeedbackContainerModel();
    FeedbackContainerModel(const FeedbackContainerModel&) = delete;
    FeedbackContainerModel& operator=(const FeedbackContainerModel&) = delete;

    platform::Observable<bool> hidden{true};
    bool shouldInteract() const { return shouldInteract_; }
    bool isFeedbackDue() const;

    void feedbackButtonClicked();
    void toggleFeedbackPrompt();
    void sdkInitialized();
    void vpnStateChanged(engine::EngineConnectionState state);
    void feedbackGiven();
    void connectionDetailOpened(bool open);

  private:
    void closeAfterFeedback();
    void dismissShown();

    Services services_;
    Prompt prompt_;
    bool shouldInteract_ = true;
    platform::TimerHandle closing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::support
