#pragma once

#include "account/kill_dedicated_session_model.h"
#include "ui/account/account_texts.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace qox::ui::account {

// The sheet on the main window that ends the session holding the account's dedicated IP
// elsewhere. It stays open after the request and says how it went.
class KillDedicatedSession : public QDialog {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "KillDedicatedSession";
    static constexpr const char* kSegue = "segueKillDedicatedSession";
    // The code the sheet ends with when dismissed.
    static constexpr int kDismissCode = 1;

    KillDedicatedSession(std::shared_ptr<qox::account::KillDedicatedSessionModel> model,
                         AccountTexts texts, QWidget* parent = nullptr);

    // The two actions.
    void killSession();
    // Ends the sheet attached to the main window it was opened on; nothing when there is none.
    void dismiss();

  private:
    std::shared_ptr<qox::account::KillDedicatedSessionModel> model_;
    AccountTexts texts_;
    QPushButton* killButton_ = nullptr;
    QLabel* outcome_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::ui::account
