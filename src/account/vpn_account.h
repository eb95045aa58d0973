#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qox::account {

// One VPN account of the signed-in login, as the profile gives it and as the login's account
// list stores it ("<clientId>.vpnAccounts"). `isSelected` is the switch sheet's mark only.
struct VPNAccount {
    std::string username;        // "vpnusername"
    std::string status;          // "status", a User::Status raw text
    std::string billingCycle;    // "billingCycle"
    std::string paymentGateway;  // "paymentGateway"
    std::string expiryDate;      // "expiry"
    std::string expiryReason;    // "expiryReason"
    bool isSelected = false;     // not stored

    bool operator==(const VPNAccount&) const = default;
};

// Every key is required and must be text; a damaged element throws and is dropped by the list.
void to_json(nlohmann::json& json, const VPNAccount& account);
void from_json(const nlohmann::json& json, VPNAccount& account);

}  // namespace qox::account
