/*
 * Converts a VPN account to and from the JSON object of the login's stored list, with both
 * directions sharing the same six key names.
 */
#include "account/vpn_account.h"

namespace qox::account {

void to_json(nlohmann::json& json, const VPNAccount& account) {
    json = nlohmann::json{
        {"vpnusername", account.username},      {"status", account.status},
        {"billingCycle", account.billingCycle}, {"paymentGateway", account.paymentGateway},
        {"expiry", account.expiryDate},         {"expiryReason", account.expiryReason}};
}

void from_json(const nlohmann::json& json, VPNAccount& account) {
    // at() throws on a missing key and get<std::string>() on another type.
    account.username = json.at("vpnusername").get<std::string>();
    account.status = json.at("status").get<std::string>();
    account.billingCycle = json.at("billingCycle").get<std::string>();
    account.paymentGateway = json.at("paymentGateway").get<std::string>();
    account.expiryDate = json.at("expiry").get<std::string>();
    account.expiryReason = json.at("expiryReason").get<std::string>();
    // The object has no key for this, so the mark is reset rather than left over from whatever the
    // target held before.
    account.isSelected = false;
}

}  // namespace qox::account
