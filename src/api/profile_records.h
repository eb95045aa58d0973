#pragma once

#include "api/json_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qox::api {

#define QOX_API_RECORD(Type)                                \
    static Result<Type> decode(const nlohmann::json& json); \
    nlohmann::json encode() const;                          \
    static const std::vector<std::string>& codingKeys();

struct PaymentGateway {
    std::string name;
    std::int64_t recurringGateway = 0;  // "recurring_gateway"
    std::int64_t autoRecurring = 0;     // "auto_recurring"
    std::optional<std::string> subscriptionId;
    std::string sku;
    QOX_API_RECORD(PaymentGateway)
};

struct ActiveAddon {
    std::optional<std::string> slug;
    std::string title;
    std::string expiry;
    std::string status;
    QOX_API_RECORD(ActiveAddon)
    bool operator==(const ActiveAddon&) const = default;
};

// One host of the dedicated IP; the port is text, as the service sends it.
struct DedicatedIPHost {
    std::string dns;
    std::string serverProtocol;  // "protocol"
    std::string serverType;      // "server_type"
    std::string portNumber;      // "port_number"
    QOX_API_RECORD(DedicatedIPHost)
    bool operator==(const DedicatedIPHost&) const = default;
};
// The same form for stores that keep hosts inside their own JSON records; decoding throws
// nlohmann::json::exception on a damaged host, so the record holding it is rejected whole.
void to_json(nlohmann::json& json, const DedicatedIPHost& record);
void from_json(const nlohmann::json& json, DedicatedIPHost& record);

struct DedicatedIPDetail {
    std::string ip;
    std::string iso;
    std::vector<DedicatedIPHost> hosts;  // required, may be empty
    QOX_API_RECORD(DedicatedIPDetail)
};

// The signed-in customer's profile (reply of UserInfo1 inside HttpResponseModel).
struct ProfileResponseModel {
    std::optional<std::int64_t> client_id;
    std::string clientName;
    std::string email;
    std::string phoneNumber;
    std::string signupDate;
    std::string billingCycle;
    std::string expiryDate;
    std::optional<std::string> billingPlan;
    std::string status;
    std::string clientType;
    std::optional<std::int64_t> hostingID;
    PaymentGateway paymentGateway;
    std::optional<std::vector<ActiveAddon>> activeAddons;
    std::optional<std::vector<ActiveAddon>> addons;
    std::optional<std::int64_t> gracePeriod;
    std::optional<std::string> gracePeriodExpiry;
    std::optional<std::int64_t> graceDaysRemaining;      // "days_remaining"
    std::optional<std::int64_t> desiredOutcomeAchieved;  // "desired_outcome"
    std::optional<std::string> referralLink;
    std::optional<std::int64_t> renewalInvoiceGenerated;
    std::optional<bool> passwordManager;
    std::string vpnUsername;
    std::optional<std::int64_t> trial;  // "is_trial"
    std::optional<DedicatedIPDetail> dedicatedIPDetail;
    // The account's identifier: the member-area links name the account by it.
    std::optional<std::string> uuid;
    QOX_API_RECORD(ProfileResponseModel)
};

// The answer to a new support ticket; every member optional.
struct SupportAPIResponseModel {
    std::optional<std::string> result;
    std::optional<std::int64_t> id;
    std::optional<std::string> tid;
    std::optional<std::string> c;
    QOX_API_RECORD(SupportAPIResponseModel)
};

#undef QOX_API_RECORD

}  // namespace qox::api
