#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qox::launch {

// The reply of the update check ("CheckUpdateMac"), the body of its envelope.
struct CheckUpdateVersionModel {
    std::string device;
    std::string version;
    std::string release_note_url;
    std::optional<std::string> app_binary_url;  // absent or null: none; left out when encoded

    static Result<CheckUpdateVersionModel> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
    // The one diagnostic line of a reply.
    std::string description() const;
    bool operator==(const CheckUpdateVersionModel&) const = default;
};

// The dedicated-IP reply of the account switch; every key is required.
struct DedicatedIPDetail {
    std::string ip;
    std::string host;
    std::string countryISO;  // "country_iso"

    static Result<DedicatedIPDetail> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

struct DedicatedIpResponseModel {
    DedicatedIPDetail dedicatedIPDetail;  // "dedicated_ip_detail"

    static Result<DedicatedIpResponseModel> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// Text comparison with digit runs compared as numbers ("1.10" after "1.9"): below zero, zero
// or above zero, as a three-way comparison.
int compareVersions(const std::string& left, const std::string& right);

}  // namespace qox::launch
