#pragma once

#include "ui/support/feedback_services.h"
#include "ui/support/support_texts.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace qox::support {

// The prompt behind the feedback button: a thumbs-up or thumbs-down once per connection, then
// a thank-you. A thumbs-down opens the rating sheet on the prompt's window.
class DashboardFeedbackController : public QWidget {
  public:
    static constexpr const char* kFeedbackRatingsShown = "FeedbackRatingsShown";
    static constexpr const char* kFeedbackRatingsGiven = "FeedbackRatingsGiven";

    DashboardFeedbackController(FeedbackServices services, SupportTexts texts,
                                QWidget* parent = nullptr);

    DashboardFeedbackModel& model() { return model_; }
    QWidget* viewFeedback() const { return viewFeedback_; }
    QWidget* viewFeedbackGreetings() const { return viewFeedbackGreetings_; }

    void thumbsUpButtonClicked();
    void thumbsDownButtonClicked();
    void ratingSheetEnded(int response);

  private:
    void configure();
    void finishPrompt();
    void showGreetings();

    FeedbackServices services_;
    SupportTexts texts_;
    DashboardFeedbackModel model_;
    QWidget* viewFeedback_ = nullptr;
    QWidget* viewFeedbackGreetings_ = nullptr;
    QLabel* feedbackText_ = nullptr;
};

}  // namespace qox::support
