/*
 * Converts account-profile and support-ticket records between JSON and typed objects. Each record
 * has the same trio: decode() fills an object through a reader callback, encode() puts the fields
 * back under the same keys, and codingKeys() lists those keys. The three repeat the key strings
 * independently, so a renamed or added key has to be changed in all of them. DedicatedIPHost also
 * has nlohmann conversion hooks that bridge its Result-based decoding to the library's exceptions.
 * SupportAPIResponseModel reads its ticket number in a second pass, because that key may arrive as
 * text or as a number.
 */
#include "api/profile_records.h"

namespace qox::api {

namespace {}  // namespace

// PaymentGateway

Result<PaymentGateway> PaymentGateway::decode(const nlohmann::json& json) {
    return decodeWith<PaymentGateway>(json, "PaymentGateway", [](JsonReader& r, auto& o) {
        r.required(o.name, "name");
        r.required(o.recurringGateway, "recurring_gateway");
        r.required(o.autoRecurring, "auto_recurring");
        // The one key of this record read as optional; the other four are declared required.
        r.optional(o.subscriptionId, "subscription_id");
        r.required(o.sku, "sku");
    });
}

// nlohmann::json stores object keys sorted, so the order of the put() calls does not survive in
// the result: "auto_recurring" comes out ahead of "name". The service's order is kept by
// codingKeys().
nlohmann::json PaymentGateway::encode() const {
    JsonWriter w;
    w.put("name", name);
    w.put("recurring_gateway", recurringGateway);
    w.put("auto_recurring", autoRecurring);
    w.put("subscription_id", subscriptionId);
    w.put("sku", sku);
    return w.take();
}

// Returns a reference to a function-local static: the list is built once, on the first call, with
// thread-safe initialisation, and callers may hold the reference without copying.
const std::vector<std::string>& PaymentGateway::codingKeys() {
    static const std::vector<std::string> keys = {"name", "recurring_gateway", "auto_recurring",
                                                  "subscription_id", "sku"};
    return keys;
}

// ActiveAddon

Result<ActiveAddon> ActiveAddon::decode(const nlohmann::json& json) {
    return decodeWith<ActiveAddon>(json, "ActiveAddon", [](JsonReader& r, auto& o) {
        // An add-on may come without a slug, so code matching add-ons by slug has to allow for its
        // absence; title, expiry and status are declared required.
        r.optional(o.slug, "slug");
        r.required(o.title, "title");
        r.required(o.expiry, "expiry");
        r.required(o.status, "status");
    });
}

nlohmann::json ActiveAddon::encode() const {
    JsonWriter w;
    w.put("slug", slug);
    w.put("title", title);
    w.put("expiry", expiry);
    w.put("status", status);
    return w.take();
}

const std::vector<std::string>& ActiveAddon::codingKeys() {
    static const std::vector<std::string> keys = {"slug", "title", "expiry", "status"};
    return keys;
}

// DedicatedIPHost

Result<DedicatedIPHost> DedicatedIPHost::decode(const nlohmann::json& json) {
    return decodeWith<DedicatedIPHost>(json, "DedicatedIPHost", [](JsonReader& r, auto& o) {
        r.required(o.dns, "dns");
        // Member and key differ here: serverProtocol travels as "protocol", and encode() has to
        // use that same short key for a record to survive a round trip.
        r.required(o.serverProtocol, "protocol");
        r.required(o.serverType, "server_type");
        r.required(o.portNumber, "port_number");
    });
}

nlohmann::json DedicatedIPHost::encode() const {
    JsonWriter w;
    w.put("dns", dns);
    w.put("protocol", serverProtocol);
    w.put("server_type", serverType);
    w.put("port_number", portNumber);
    return w.take();
}

const std::vector<std::string>& DedicatedIPHost::codingKeys() {
    static const std::vector<std::string> keys = {"dns", "protocol", "server_type", "port_number"};
    return keys;
}

// Found by nlohmann through argument-dependent lookup, so it must stay in the record's namespace
// with this signature. It lets a host, or a standard container of hosts, be assigned straight to a
// json value.
void to_json(nlohmann::json& json, const DedicatedIPHost& record) {
    json = record.encode();
}

// Counterpart of to_json(), used by the library's get<>() and get_to(). The hook returns void, so
// a failed decode can only be reported by throwing.
void from_json(const nlohmann::json& json, DedicatedIPHost& record) {
    auto decoded = DedicatedIPHost::decode(json);
    if (!decoded.ok()) {
        // Carries the decode error's text into the library's exception type, so handlers for
        // nlohmann::json::exception catch it too. Throwing before the assignment leaves the
        // caller's record unchanged.
        throw nlohmann::json::other_error::create(501, decoded.error().localizedDescription, &json);
    }
    // The result is a local that is not used again, so its value is moved out instead of copied.
    record = std::move(decoded).value();
}

// DedicatedIPDetail

Result<DedicatedIPDetail> DedicatedIPDetail::decode(const nlohmann::json& json) {
    return decodeWith<DedicatedIPDetail>(json, "DedicatedIPDetail", [](JsonReader& r, auto& o) {
        r.required(o.ip, "ip");
        r.required(o.iso, "iso");
        // Declared required like the address and country fields: a detail object is not expected
        // without its "hosts" key.
        r.required(o.hosts, "hosts");
    });
}

nlohmann::json DedicatedIPDetail::encode() const {
    JsonWriter w;
    w.put("ip", ip);
    w.put("iso", iso);
    w.put("hosts", hosts);
    return w.take();
}

const std::vector<std::string>& DedicatedIPDetail::codingKeys() {
    static const std::vector<std::string> keys = {"ip", "iso", "hosts"};
    return keys;
}

// ProfileResponseModel: members read and written in the service's key order.

Result<ProfileResponseModel> ProfileResponseModel::decode(const nlohmann::json& json) {
    return decodeWith<ProfileResponseModel>(
        json, "ProfileResponseModel", [](JsonReader& r, auto& o) {
            // The client id is read as optional although name, email and VPN username are
            // required, so callers cannot count on it in a decoded profile.
            r.optional(o.client_id, "client_id");
            r.required(o.clientName, "client_name");
            r.required(o.email, "email");
            r.required(o.phoneNumber, "phone_number");
            r.required(o.signupDate, "signup_date");
            r.required(o.billingCycle, "billing_cycle");
            r.required(o.expiryDate, "expiry_date");
            r.optional(o.billingPlan, "billing_plan");
            r.required(o.status, "status");
            r.required(o.clientType, "client_type");
            r.optional(o.hostingID, "hosting_id");
            r.required(o.paymentGateway, "payment_gateway");
            r.optional(o.activeAddons, "active_addons");
            r.optional(o.addons, "addons");
            r.optional(o.gracePeriod, "grace_period");
            r.optional(o.gracePeriodExpiry, "grace_period_expiry");
            // The key lacks the "grace" of the member name: "days_remaining" belongs with the two
            // grace-period keys above, and like them may be absent.
            r.optional(o.graceDaysRemaining, "days_remaining");
            r.optional(o.desiredOutcomeAchieved, "desired_outcome");
            r.optional(o.referralLink, "referral_link");
            r.optional(o.renewalInvoiceGenerated, "renewal_invoice_generated");
            r.optional(o.passwordManager, "password_manager");
            r.required(o.vpnUsername, "vpn_username");
            // Another pair whose names differ: trial is read from "is_trial" and written back
            // under it.
            r.optional(o.trial, "is_trial");
            r.optional(o.dedicatedIPDetail, "dedicated_ip_detail");
            r.optional(o.uuid, "uuid");
        });
}

// Uses the same 25 keys as decode(), including those whose member names differ, such as
// "desired_outcome" for desiredOutcomeAchieved. A field added to only one side would be lost when
// a profile is encoded and read again.
nlohmann::json ProfileResponseModel::encode() const {
    JsonWriter w;
    w.put("client_id", client_id);
    w.put("client_name", clientName);
    w.put("email", email);
    w.put("phone_number", phoneNumber);
    w.put("signup_date", signupDate);
    w.put("billing_cycle", billingCycle);
    w.put("expiry_date", expiryDate);
    w.put("billing_plan", billingPlan);
    w.put("status", status);
    w.put("client_type", clientType);
    w.put("hosting_id", hostingID);
    w.put("payment_gateway", paymentGateway);
    w.put("active_addons", activeAddons);
    w.put("addons", addons);
    w.put("grace_period", gracePeriod);
    w.put("grace_period_expiry", gracePeriodExpiry);
    w.put("days_remaining", graceDaysRemaining);
    w.put("desired_outcome", desiredOutcomeAchieved);
    w.put("referral_link", referralLink);
    w.put("renewal_invoice_generated", renewalInvoiceGenerated);
    w.put("password_manager", passwordManager);
    w.put("vpn_username", vpnUsername);
    w.put("is_trial", trial);
    w.put("dedicated_ip_detail", dedicatedIPDetail);
    w.put("uuid", uuid);
    return w.take();
}

const std::vector<std::string>& ProfileResponseModel::codingKeys() {
    // clang-format off
    static const std::vector<std::string> keys = {
        "client_id",        "client_name",     "email",         "phone_number",
        "signup_date",      "billing_cycle",   "expiry_date",   "billing_plan",
        "status",           "client_type",     "hosting_id",    "payment_gateway",
        "active_addons",    "addons",          "grace_period",  "grace_period_expiry",
        "days_remaining",   "desired_outcome", "referral_link", "renewal_invoice_generated",
        "password_manager", "vpn_username",    "is_trial",      "dedicated_ip_detail",
        "uuid"};
    // clang-format on
    return keys;
}

// SupportAPIResponseModel

Result<SupportAPIResponseModel> SupportAPIResponseModel::decode(const nlohmann::json& json) {
    // The callback leaves out "tid" on purpose: that key accepts two JSON kinds and is handled
    // below, once the rest has decoded.
    auto decoded = decodeWith<SupportAPIResponseModel>(json, "SupportAPIResponseModel",
                                                       [](JsonReader& r, auto& o) {
                                                           r.optional(o.result, "result");
                                                           r.optional(o.id, "id");
                                                           r.optional(o.c, "c");
                                                       });
    // A failed decode goes back as it is; the code below calls value(), which needs a successful
    // result.
    if (!decoded) return decoded;
    // The ticket is stored once this reply exists: a number the provider sends as a JSON number
    // is still its number, never a failure that invites a second ticket. Any other kind (an
    // object, a list, a Boolean, null) names no ticket: absent, never shown as raw JSON.
    if (auto it = json.find("tid"); it != json.end()) {
        // get() yields the bare text, whereas dump() on a string would wrap it in JSON quotes.
        if (it->is_string()) {
            decoded.value().tid = it->get<std::string>();
        } else if (it->is_number()) {
            // dump() writes the number as its JSON text, so {"tid": 482913} gives "482913", the
            // same as {"tid": "482913"}. Booleans do not count as numbers in this library and
            // never get here.
            decoded.value().tid = it->dump();
        }
    }
    return decoded;
}

// tid is held as text, so a ticket number received as a JSON number is passed to the writer as a
// string, not in its original kind.
nlohmann::json SupportAPIResponseModel::encode() const {
    JsonWriter w;
    w.put("result", result);
    w.put("id", id);
    w.put("tid", tid);
    w.put("c", c);
    return w.take();
}

// Lists "tid" third, as encode() does, although decode() reads it last.
const std::vector<std::string>& SupportAPIResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"result", "id", "tid", "c"};
    return keys;
}

}  // namespace qox::api
