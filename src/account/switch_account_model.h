#pragma once

#include "account/vpn_account.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/observable.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::account {

// Picks the VPN account the switch sheet hands to its presenter; the sheet itself changes
// nothing stored.
class AccountSelectionDelegate {
  public:
    virtual ~AccountSelectionDelegate() = default;
    virtual void didSelectAccount(const VPNAccount& account) = 0;
    virtual void didCancelAccountSelection() = 0;
};

// The account-switch sheet's state: the login's accounts as stored, the chosen one and
// whether it may be switched to (never the account already in use).
class SwitchAccountModel {
  public:
    enum class StatusColour { Unchanged, SystemRed, DisabledPurple };
    enum class StatusImage { Unchanged, Removed, ExpireDot, DisableDot };
    struct StatusLine {
        std::string text;
        StatusColour colour = StatusColour::Unchanged;
        StatusImage image = StatusImage::Unchanged;
        bool operator==(const StatusLine&) const = default;
    };

    SwitchAccountModel(std::shared_ptr<core::PreservedPreferences> preference,
                       std::shared_ptr<core::User> userPreference);

    // Read afresh from the stores at each call, in stored order.
    std::vector<VPNAccount> userAccounts() const;
    // The sheet's list: loaded when the sheet is shown, marks included.
    void reload();
    const std::vector<VPNAccount>& listedAccounts() const { return listed_; }

    platform::Observable<bool> switchButtonDisable{true};
    platform::Observable<bool> fetchingAccountStatus{true};
    platform::Observable<std::optional<std::string>> errorMessage;
    const VPNAccount& selectedAccount() const { return selectedAccount_; }

    // The table's selected row changed; -1 (no selection) or a row outside the list changes
    // nothing.
    void selectionDidChange(int row);
    // Whether the account is the one in use (it carries the "BlackMark").
    bool isAccountInUse(const VPNAccount& account) const;

    // "Account " and the capitalised status, with its colour and dot; empty for active and
    // paid accounts. Matching is exact.
    static StatusLine statusText(const std::string& status);
    // First letter of each space-separated word in upper case, the rest in lower case.
    static std::string capitalized(const std::string& text);

  private:
    std::shared_ptr<core::PreservedPreferences> preference_;
    std::shared_ptr<core::User> userPreference_;
    std::vector<VPNAccount> listed_;
    VPNAccount selectedAccount_;
};

}  // namespace qox::account
