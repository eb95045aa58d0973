#pragma once

#include "ui/support/feedback_container_model.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>

namespace qox::kit {
class AnimationView;
}

namespace qox::support {

// The feedback button in the connect screen's corner. Its prompt ("segueFeedback") shows over
// the connect screen with its bottom-right corner tucked under the button.
class FeedbackContainerController : public QWidget {
  public:
    static constexpr const char* kSegueFeedback = "segueFeedback";
    static constexpr const char* kConnectionDetailOpen = "ConnectionDetailOpen";

    FeedbackContainerController(FeedbackContainerModel::Services services,
                                platform::NotificationCenter& center, QWidget* parent = nullptr);

    FeedbackContainerModel& model() { return *model_; }
    QWidget* showingController() const { return showing_.data(); }
    QToolButton* feedbackButton() const { return feedbackButton_; }
    QSize sizeHint() const override;

  private:
    void presentPrompt();
    void dismissPrompt();
    bool promptShown() const;

    std::unique_ptr<FeedbackContainerModel> model_;
    QToolButton* feedbackButton_ = nullptr;
    kit::AnimationView* feedbackAnimationView_ = nullptr;
    QPointer<QWidget> showing_;
    platform::Observable<bool>::Subscription hiddenSubscription_;
};

}  // namespace qox::support
