#pragma once

#include "account/account_alerts.h"
#include "account/profile_model.h"
#include "account/switch_account_model.h"
#include "account/user_authentication.h"

#include <functional>
#include <memory>

namespace qox::ui::account {

// What the account sheet opened from the signed-in screens does with its answer: the chosen
// account is selected, then the profile is fetched afresh; a password failure offers to
// select it again. A cancelled sheet changes nothing.
class AccountSwitchCompletion : public qox::account::AccountSelectionDelegate,
                                public std::enable_shared_from_this<AccountSwitchCompletion> {
  public:
    struct Dependencies {
        // A fresh account flow for each selection.
        std::function<std::shared_ptr<qox::account::UserAuthentication>()> userAuthentication;
        std::shared_ptr<qox::account::ProfileModel> profile;
        std::shared_ptr<qox::account::AccountAlerts> alerts;
    };

    static std::shared_ptr<AccountSwitchCompletion> create(Dependencies dependencies);

    void didSelectAccount(const qox::account::VPNAccount& account) override;
    void didCancelAccountSelection() override {}

  private:
    explicit AccountSwitchCompletion(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    Dependencies deps_;
};

}  // namespace qox::ui::account
