/*
 * Turns connection states, clicks and notices into two outputs: the hidden flag and calls to the
 * prompt callbacks. A disconnect closes the prompt and hides the button at once, an answer does so
 * after a delay. shouldInteract_ is false only during that delay and blocks button clicks alone.
 */
#include "ui/support/feedback_container_model.h"

#include "ui/support/dashboard_feedback_model.h"

namespace qox::support {

FeedbackContainerModel::FeedbackContainerModel(Services services, Prompt prompt)
    : services_(std::move(services)), prompt_(std::move(prompt)) {}

// The flag is cleared before the timer is cancelled, so a callback that still runs afterwards
// returns without touching this object.
FeedbackContainerModel::~FeedbackContainerModel() {
    *alive_ = false;
    closing_.cancel();
}

bool FeedbackContainerModel::isFeedbackDue() const {
    return DashboardFeedbackModel::isFeedbackDue(*services_.appPreference);
}

void FeedbackContainerModel::feedbackButtonClicked() {
    if (shouldInteract_) toggleFeedbackPrompt();
}

void FeedbackContainerModel::toggleFeedbackPrompt() {
    if (prompt_.isShown()) {
        prompt_.dismiss();
    } else {
        prompt_.present();
    }
}

void FeedbackContainerModel::dismissShown() {
    if (prompt_.isShown()) prompt_.dismiss();
}

void FeedbackContainerModel::sdkInitialized() {
    // Covers a connection that is already up when the SDK becomes ready; the button may appear,
    // but the prompt is not opened.
    if (services_.vpn && services_.vpn->status() == kit::VpnControls::kConnected) {
        hidden.set(!isFeedbackDue());
    }
}

void FeedbackContainerModel::vpnStateChanged(engine::EngineConnectionState state) {
    using State = engine::EngineConnectionState;
    if (state == State::Disconnected) {
        dismissShown();
        hidden.set(true);
    } else if (state == State::Connected) {
        hidden.set(!isFeedbackDue());
        if (!services_.preservedPreference->desiredOutcomeAchieved()) toggleFeedbackPrompt();
    }
}

void FeedbackContainerModel::feedbackGiven() {
    shouldInteract_ = false;
    // A second answer restarts the wait: given 2000 ms after the first, it moves the close to 5200
    // ms after the first.
    closing_.cancel();
    std::weak_ptr<bool> alive = alive_;
    closing_ = services_.timers->scheduleOnce(kCloseAfterFeedback, [this, alive] {
        const auto guard = alive.lock();
        if (guard && *guard) closeAfterFeedback();
    });
}

void FeedbackContainerModel::closeAfterFeedback() {
    shouldInteract_ = true;
    dismissShown();
    hidden.set(true);
}

void FeedbackContainerModel::connectionDetailOpened(bool open) {
    if (open) dismissShown();
}

}  // namespace qox::support
