/*
 * Keeps the account list of the switch sheet and the row chosen in it. Reloading takes a copy of
 * the stored accounts, and choosing a row marks it in that copy only, leaving the store unchanged.
 * Rows index the copy, so it must be reloaded before a selection can take effect.
 */
#include "account/switch_account_model.h"

#include <cctype>

namespace qox::account {

SwitchAccountModel::SwitchAccountModel(std::shared_ptr<core::PreservedPreferences> preference,
                                       std::shared_ptr<core::User> userPreference)
    : preference_(std::move(preference)), userPreference_(std::move(userPreference)) {}

std::vector<VPNAccount> SwitchAccountModel::userAccounts() const {
    return preference_->vpnAccounts<VPNAccount>();
}

void SwitchAccountModel::reload() {
    listed_ = userAccounts();
    // Stays disabled until a row is chosen.
    switchButtonDisable.set(true);
}

void SwitchAccountModel::selectionDidChange(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= listed_.size()) {
        return;
    }
    // This is a copy taken before the marks change, so its own mark is set separately at the end.
    selectedAccount_ = listed_[static_cast<std::size_t>(row)];
    switchButtonDisable.set(isAccountInUse(selectedAccount_));
    fetchingAccountStatus.set(true);
    for (auto& account : listed_) {
        account.isSelected = false;
    }
    listed_[static_cast<std::size_t>(row)].isSelected = true;
    selectedAccount_.isSelected = true;
}

bool SwitchAccountModel::isAccountInUse(const VPNAccount& account) const {
    const std::string current = userPreference_->vpnUsername();
    // Without a current name no account is in use, not even one whose username is empty.
    return !current.empty() && current == account.username;
}

std::string SwitchAccountModel::capitalized(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        // std::toupper and std::tolower are undefined for negative values, which a plain char can
        // hold.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return out;
}

// "expired" gives "Account Expired" in red with its dot, while "Expired" gives the same text with
// colour and image unchanged.
SwitchAccountModel::StatusLine SwitchAccountModel::statusText(const std::string& status) {
    StatusLine line{"Account " + capitalized(status), StatusColour::Unchanged,
                    StatusImage::Unchanged};
    if (status == "active" || status == "paid") {
        return StatusLine{"", StatusColour::Unchanged, StatusImage::Removed};
    }
    if (status == "expired") {
        line.colour = StatusColour::SystemRed;
        line.image = StatusImage::ExpireDot;
    } else if (status == "disabled") {
        line.colour = StatusColour::DisabledPurple;
        line.image = StatusImage::DisableDot;
    }
    return line;
}

}  // namespace qox::account
