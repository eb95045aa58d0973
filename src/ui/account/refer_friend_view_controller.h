#pragma once

#include "platform/notification_center.h"
#include "platform/timer_scheduler.h"
#include "platform/workspace.h"
#include "ui/account/account_texts.h"
#include "ui/account/refer_friend_model.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace qox::ui::account {

// The refer-a-friend tab: the referral link, fetched at every appearance, handed on by a share
// menu (copy link, e-mail), an e-mail, or the clipboard with a "Link Copied" toast.
class ReferFriendViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "ReferFriendViewController";

    struct Dependencies {
        std::shared_ptr<ReferFriendModel> model;
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::TimerScheduler> timers;  // the toast's stay
        std::string learnMoreUrl;                          // query items appended already
        // To the dashboard tab; none: "AppShowController" with the Dashboard tab.
        std::function<void()> back;
    };

    ReferFriendViewController(Dependencies dependencies, AccountTexts texts,
                              platform::NotificationCenter& center, QWidget* parent = nullptr);

    ReferFriendModel& model() const { return *deps_.model; }

    void share(QWidget* sender);
    void inviteViaEmail();
    void copyLinkAction();
    void learnFromHere();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void copy(const std::string& text);

    Dependencies deps_;
    AccountTexts texts_;
};

}  // namespace qox::ui::account
