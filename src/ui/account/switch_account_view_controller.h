#pragma once

#include "account/switch_account_model.h"
#include "ui/account/account_texts.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QPushButton;

namespace qox::ui::account {

// The account-switch sheet: the login's VPN accounts as stored, the one in use marked. It
// changes nothing itself: the chosen account or the cancellation goes to its delegate, then
// the sheet closes.
class SwitchAccountViewController : public QDialog {
  public:
    static constexpr const char* kStoryboard = "SwitchAccount";
    static constexpr const char* kScene = "SwitchAccountVC";

    SwitchAccountViewController(std::shared_ptr<qox::account::SwitchAccountModel> model,
                                AccountTexts texts, QWidget* parent = nullptr);

    void setDelegate(std::shared_ptr<qox::account::AccountSelectionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    qox::account::SwitchAccountModel& model() const { return *model_; }
    QListWidget* tableView() const { return tableView_; }
    QPushButton* switchButton() const { return switchButton_; }

    void cancel();
    void switchAccount();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void reload();
    QWidget* rowView(const qox::account::VPNAccount& account, bool inUse);

    std::shared_ptr<qox::account::SwitchAccountModel> model_;
    AccountTexts texts_;
    std::shared_ptr<qox::account::AccountSelectionDelegate> delegate_;
    QListWidget* tableView_ = nullptr;
    QPushButton* switchButton_ = nullptr;
};

}  // namespace qox::ui::account
