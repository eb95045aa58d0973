#pragma once

#include "platform/notification_center.h"
#include "ui/account/account_texts.h"
#include "ui/account/profile_screen_model.h"

#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;

namespace qox::ui::account {

// The profile tab: the account's fields, reloaded at every appearance and account change,
// emptied when the sign-in state changes; its logout signs out.
class ProfileViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "ProfileViewController";

    ProfileViewController(std::shared_ptr<ProfileScreenModel> model, AccountTexts texts,
                          platform::NotificationCenter& center, QWidget* parent = nullptr);

    ProfileScreenModel& model() const { return *model_; }
    QPushButton* logoutButton() const { return logout_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* addRow(QGridLayout* grid, int row, const QString& caption, const char* name);

    std::shared_ptr<ProfileScreenModel> model_;
    AccountTexts texts_;
    QLabel* lblExpire_ = nullptr;
    QLabel* expiry_ = nullptr;
    QPushButton* logout_ = nullptr;
};

}  // namespace qox::ui::account
