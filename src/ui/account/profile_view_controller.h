#pragma once

#include "platform/notification_center.h"
#include "ui/account/account_texts.h"
#include "ui/account/profile_screen_model.h"

#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace qox::ui::account {

// The profile tab: the account's fields, reloaded at every appearance and account change,
// emptied when the sign-in state changes; its logout signs out. Below the fields sit the add-on
// section, the member-area and switch-user buttons.
class ProfileViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "ProfileViewController";
    static constexpr const char* kShowVPNAccounts = "ShowVPNAccountsNotification";

    ProfileViewController(std::shared_ptr<ProfileScreenModel> model, AccountTexts texts,
                          platform::NotificationCenter& center, QWidget* parent = nullptr);

    ProfileScreenModel& model() const { return *model_; }
    QPushButton* logoutButton() const { return logout_; }
    QPushButton* memberAreaButton() const { return memberArea_; }
    QPushButton* switchUserButton() const { return switchUser_; }
    QToolButton* copyUsernameButton() const { return copyUsername_; }
    QLabel* usernameCopiedLabel() const { return usernameCopied_; }
    QTableWidget* addonsTableView() const { return addonsTable_; }
    QWidget* addonsSection() const { return addonsSection_; }

    // Puts the VPN user name on the clipboard and shows the note for a moment.
    void copyUsername();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* addRow(QGridLayout* grid, int row, const QString& caption, const char* name);
    QWidget* buildAddonsSection();
    void fillAddons(const std::vector<api::ActiveAddon>& addons);

    std::shared_ptr<ProfileScreenModel> model_;
    AccountTexts texts_;
    platform::NotificationCenter& center_;
    QLabel* lblExpire_ = nullptr;
    QLabel* expiry_ = nullptr;
    QPushButton* logout_ = nullptr;
    QPushButton* memberArea_ = nullptr;
    QPushButton* switchUser_ = nullptr;
    QToolButton* copyUsername_ = nullptr;
    QLabel* usernameCopied_ = nullptr;
    QWidget* addonsSection_ = nullptr;
    QTableWidget* addonsTable_ = nullptr;
    platform::Observable<std::vector<api::ActiveAddon>>::Subscription addonsSubscription_;
    platform::Observable<std::optional<std::string>>::Subscription usernameSubscription_;
};

}  // namespace qox::ui::account
