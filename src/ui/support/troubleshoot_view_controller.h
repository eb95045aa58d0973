#pragma once

#include "ui/dashboard/troubleshoot_page.h"
#include "ui/support/support_texts.h"
#include "ui/support/troubleshoot_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <vector>

namespace qox::support {

// Tab 1 of the dashboard's content area after a failed connection attempt: why connecting
// failed, in one of six states, and the way out each state offers.
class TroubleshootViewController : public QWidget, public dashboard::TroubleshootPage {
  public:
    static constexpr const char* kSeguePreferences = "seguePreferences";

    TroubleshootViewController(TroubleshootScreen::Services services, SupportTexts texts,
                               QWidget* parent = nullptr);

    void takeRequest(
        const dashboard::ConnectionStateWatcher::TroubleshootRequest& request) override;
    TroubleshootScreen& screen() { return *screen_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void press(bool primary);

    SupportTexts texts_;
    std::unique_ptr<TroubleshootScreen> screen_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* checking_ = nullptr;
    QPushButton* buttonPrimary_ = nullptr;
    QPushButton* buttonSecondary_ = nullptr;
    QPushButton* buttonTertiary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<platform::Observable<std::string>::Subscription> textSubscriptions_;
    std::vector<platform::Observable<bool>::Subscription> flagSubscriptions_;
};

}  // namespace qox::support
