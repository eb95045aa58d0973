#pragma once

#include "ui/dashboard/connection_state_watcher.h"
#include "ui/kit/base_view_controller.h"

#include <QStackedLayout>

#include <memory>

namespace qox::dashboard {

// The dashboard page's content area: tab 0 holds the connect screen (the main window adds its
// scenes there), tab 1 the troubleshooting page. Follows the watcher's tab and posts the
// connection notifications.
class ConnectionStateViewController : public kit::BaseViewController {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "ConnectionStateViewController";
    static constexpr const char* kTroubleshootScene = "TroubleshootViewController";
    static constexpr const char* kFeedbackScene = "FeedbackContainerController";
    // The part of `regular` that holds the feedback button and its prompt, when it names one:
    // a corner clear of the connection details and of the banner below them. Its rows end
    // above the button while the button shows.
    static constexpr const char* kFeedbackCorner = "feedbackCorner";
    // The prompt the button opens in the same corner; it follows the corner when it moves.
    static constexpr const char* kFeedbackPrompt = "DashboardFeedbackController";

    // `regular` becomes tab 0, with the feedback button in its (or its feedback corner's)
    // bottom-right corner when the scene registry has one; tab 1 is the support screens'
    // troubleshooting scene.
    ConnectionStateViewController(DashboardServices services, QWidget* regular,
                                  QWidget* parent = nullptr);
    ConnectionStateWatcher& watcher() { return *watcher_; }

    int count() const { return pages_->count(); }
    int currentIndex() const { return pages_->currentIndex(); }
    void setCurrentIndex(int index) { pages_->setCurrentIndex(index); }
    QWidget* widget(int index) const { return pages_->widget(index); }

  private:
    QStackedLayout* pages_;
    std::shared_ptr<ConnectionStateWatcher> watcher_;
};

}  // namespace qox::dashboard
