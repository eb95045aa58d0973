/*
 * Builds the JSON property sets of the connection events from a list of keys for each event. An
 * event method packs the SDK details, the error and the stored last connection into a Context and
 * hands its keys to build(), which asks value() for each one and then adds the speed-test entries.
 * Settings and liked or disliked servers are read from the preferences while value() runs, so a
 * set shows their state at the time of the call. Where details or a last connection may be
 * missing, value() falls back to a default, which keeps the key in the set.
 */
#include "engine/connection_event_properties.h"

#include "sdk/sdk_errors.h"

namespace qox::engine {

using nlohmann::json;
using Server = catalogue::Server;

// Lives for a single call: details points into the caller's argument and is not owned, so a
// Context must not be stored.
struct ConnectionEventProperties::Context {
    const sdk::ConnectionDetails* details = nullptr;  // none: the dial error had none
    std::optional<Error> error;
    // Set to true by dialError() alone.
    bool shown = false;
    std::optional<catalogue::LastConnection> lastConnection;
};

namespace {

// A missing text is reported as "", so the property stays a string.
std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// Gives "" both when no protocol is known and when the protocol has no SDK name.
std::string protocolName(const std::optional<sdk::ProtocolRecord>& protocol) {
    return protocol ? protocol->sdkName().value_or("") : "";
}

}  // namespace

// The personalisation model is built from the members, not the parameters, which have been moved
// from by then. This relies on both pointers being declared before personalizeServer_ in the
// class.
ConnectionEventProperties::ConnectionEventProperties(
    std::shared_ptr<core::PreservedPreferences> preferences,
    std::shared_ptr<core::AppPreferences> appPreferences)
    : preferences_(std::move(preferences)),
      appPreferences_(std::move(appPreferences)),
      personalizeServer_(preferences_, appPreferences_) {}

std::string ConnectionEventProperties::selectedProtocolName() const {
    // The automatic setting wins: a protocol that is still stored as selected is not looked at.
    if (preferences_->automaticProtocol()) {
        return "Automatic";
    }
    return core::PreservedPreferences::sdkName(preferences_->selectedProtocol());
}

std::optional<std::string> ConnectionEventProperties::lastConnectionServerCode() const {
    if (auto record = appPreferences_->lastConnection<Server>()) {
        return record->server.code;
    }
    return std::nullopt;
}

bool ConnectionEventProperties::isLastConnectedServerLiked() const {
    return personalizeServer_.isLastConnectedServerLiked();
}

std::string ConnectionEventProperties::dialedLocation(const sdk::ConnectionDetails& details) {
    if (details.city && details.city->name && !details.city->name->empty()) {
        return *details.city->name;
    }
    return text(details.countryName);
}

json ConnectionEventProperties::speedTestServerProperties(const std::optional<json>& response) {
    json entries = json::object();
    // The response is optional JSON of unknown shape, so each level is checked before it is read;
    // a mismatch gives an empty object instead of an exception.
    if (!response || !response->is_object()) {
        return entries;
    }
    const auto body = response->find("body");
    if (body == response->end() || !body->is_object()) {
        return entries;
    }
    const auto servers = body->find("servers");
    if (servers == body->end() || !servers->is_array()) {
        return entries;
    }
    // Checked ahead of the writing loop: a single entry that is not an object discards the whole
    // list, so a set never carries part of it.
    for (const auto& server : *servers) {
        if (!server.is_object()) {
            return json::object();
        }
    }
    for (std::size_t i = 0; i < servers->size(); ++i) {
        // Numbering starts at 1, and each entry is stored as serialised text: two servers give
        // speed_test_server_1 and speed_test_server_2.
        entries["speed_test_server_" + std::to_string(i + 1)] = (*servers)[i].dump();
    }
    return entries;
}

// Maps one key to its value by comparing names in turn. A new key needs a branch here as well as a
// place in the event's list.
json ConnectionEventProperties::value(const std::string& key, const Context& context) const {
    const sdk::ConnectionDetails* d = context.details;
    const auto& record = context.lastConnection;
    const auto& prefs = *preferences_;
    // The two timing keys read the details without a null check, so they may be requested only
    // where details are present, as in timeToConnect().
    if (key == "time_to_connect_server") return d->timeToConnectServer;
    if (key == "time_to_find_server") return d->timeToFindServer;
    if (key == "is_dialed_with_quantum_server") return d ? d->quantumResistant : false;
    if (key == "server_ip") return d ? text(d->serverIp) : "";
    if (key == "server_dns") return d ? text(d->serverAddress) : "";
    if (key == "selected_protocol_name") return selectedProtocolName();
    if (key == "dialed_protocol_name") return d ? protocolName(d->protocol) : "";
    // Without an error the code is -1 and the message below is "".
    if (key == "engine_inner_exception_code") return context.error ? context.error->code : -1L;
    if (key == "engine_inner_exception_message") {
        return context.error ? sdk::failureReasonOrDescription(*context.error) : "";
    }
    if (key == "shown") return context.shown;
    if (key == "connect_via") return record ? core::rawValue(record->connectVia) : "";
    if (key == "selected_interface") return record ? core::rawValue(record->selectedInterface) : "";
    if (key == "selected_interface_screen") {
        return record ? core::rawValue(record->selectedInterfaceScreen) : "";
    }
    if (key == "connection_initiated_by") {
        return record ? core::rawValue(record->connectionInitiatedBy) : "";
    }
    if (key == "selected_location") return record ? record->server.name : "";
    // Two spellings share one value: lostInternet() sends "dialedLocation", the other events
    // "dialed_location".
    if (key == "dialed_location" || key == "dialedLocation") return d ? dialedLocation(*d) : "";
    if (key == "iks_enabled") return prefs.enableIKS();
    if (key == "auto_reconnect") return prefs.autoReconnectOnConnectionDrop();
    if (key == "personalise_server_selection_enabled") return prefs.enablePersonaliseServer();
    // Both branches are wrapped in json because a bool and a string have no common type; the
    // property is a boolean with details and "" without.
    if (key == "is_filtered_server") return d ? json(d->filtered) : json("");
    // Answered from the stored last connection, whereas is_filtered_server above reports what the
    // SDK's details say.
    if (key == "is_filtered_server_requested") return isLastConnectedServerLiked();
    if (key == "nas_identifier") return d ? text(d->nasId) : "";
    if (key == "included_nas_identifiers") return prefs.likedServers(lastConnectionServerCode());
    if (key == "excluded_nas_identifiers") return prefs.dislikedServers(lastConnectionServerCode());
    // The count is sent as text, and as "1" when there are no details.
    if (key == "connection_attempts") return d ? std::to_string(d->attempts) : "1";
    if (key == "connection_method") return d ? text(d->method) : "";
    if (key == "session_id") return d ? text(d->sessionId) : "";
    if (key == "time_between_connect_cancel") return d ? json(d->timeSinceConnect) : json("");
    if (key == "connect_with_failover") return d ? text(d->fastestServerMethod) : "";
    if (key == "is_connection_over_connection") {
        return d ? d->disconnectionType == sdk::disconnection_type::kConnectionOverConnection
                 : false;
    }
    if (key == "connect_to_fallback") return prefs.connectToFallback();
    // The whole response as one string; build() adds its servers again as separate properties.
    if (key == "speed_test_response") {
        return d && d->fastestServerResponse ? d->fastestServerResponse->dump() : "";
    }
    // The inverse of a manual disconnection; without details the drop counts as automatic.
    if (key == "auto_dc") return d ? !d->manualDisconnection : true;
    // An unknown key still appears in the set, with a JSON null, so a misspelt name shows up as
    // null instead of failing.
    return nullptr;
}

json ConnectionEventProperties::build(std::initializer_list<const char*> keys,
                                      const Context& context) const {
    json properties = json::object();
    for (const char* key : keys) {
        properties[key] = value(key, context);
    }
    // Runs after the keys, so a speed-test entry would replace a property of the same name.
    if (context.details) {
        properties.update(speedTestServerProperties(context.details->fastestServerResponse));
    }
    return properties;
}

// The keys every connection event of the listener shares.
#define QOX_SHARED_KEYS                                                                          \
    "server_ip", "server_dns", "selected_protocol_name", "dialed_protocol_name", "iks_enabled",  \
        "auto_reconnect", "personalise_server_selection_enabled", "is_filtered_server",          \
        "is_filtered_server_requested", "nas_identifier", "included_nas_identifiers",            \
        "excluded_nas_identifiers", "connection_attempts", "connection_method", "session_id",    \
        "time_between_connect_cancel", "connect_with_failover", "is_connection_over_connection", \
        "speed_test_response"
// Both macros expand to bare comma-separated literals that are spliced into the braces of a
// build() call, so neither may end in a comma. The values of this group come from the stored last
// connection and are "" without one.
#define QOX_RECORD_KEYS                                                                          \
    "connect_via", "selected_interface", "selected_interface_screen", "connection_initiated_by", \
        "selected_location"

json ConnectionEventProperties::connectRequested(
    const sdk::ConnectionProperties& properties) const {
    // No details exist yet at this point, so only keys that can do without them are listed and the
    // rest is set by hand below.
    Context context;
    context.lastConnection = appPreferences_->lastConnection<Server>();
    json set =
        build({"selected_protocol_name", QOX_RECORD_KEYS, "iks_enabled", "auto_reconnect",
               "personalise_server_selection_enabled", "is_filtered_server_requested",
               "included_nas_identifiers", "excluded_nas_identifiers", "connect_to_fallback"},
              context);
    const auto domains = preferences_->connectOnDemandMatchDomains();
    set["on_demand_vpn"] = preferences_->onDemandRulesEnabled();
    // An absent list and an empty one both count as disabled.
    set["on_demand_domains_enabled"] = domains && !domains->empty();
    // Sent as the text "false", not as a boolean.
    set["is_filtered_server"] = "false";
    const auto& filters = properties.serverFilters;
    // Only the first filter is looked at; no filters, or a first one without an identifier, gives
    // "None".
    set["nas_identifier"] =
        !filters.empty() && filters.front().nasId ? *filters.front().nasId : "None";
    return set;
}

// The one event with the timing keys; it leaves out the last connection's group.
json ConnectionEventProperties::timeToConnect(const sdk::ConnectionDetails& details) const {
    Context context{&details, std::nullopt, false, appPreferences_->lastConnection<Server>()};
    return build({"time_to_connect_server", "time_to_find_server", "is_dialed_with_quantum_server",
                  QOX_SHARED_KEYS},
                 context);
}

json ConnectionEventProperties::connected(const sdk::ConnectionDetails& details) const {
    Context context{&details, std::nullopt, false, appPreferences_->lastConnection<Server>()};
    return build({"is_dialed_with_quantum_server", QOX_SHARED_KEYS, QOX_RECORD_KEYS,
                  "dialed_location", "connect_to_fallback"},
                 context);
}

// Sends the same set as connected(), so a key added there reaches both events.
json ConnectionEventProperties::cancelled(const sdk::ConnectionDetails& details) const {
    return connected(details);
}

json ConnectionEventProperties::disconnected(const sdk::ConnectionDetails& details) const {
    Context context{&details, std::nullopt, false, appPreferences_->lastConnection<Server>()};
    return build({"is_dialed_with_quantum_server", QOX_SHARED_KEYS, QOX_RECORD_KEYS,
                  "dialed_location", "connect_to_fallback", "auto_dc"},
                 context);
}

json ConnectionEventProperties::lostInternet(const sdk::ConnectionDetails& details) const {
    Context context{&details, std::nullopt, false, appPreferences_->lastConnection<Server>()};
    return build({"is_dialed_with_quantum_server", QOX_SHARED_KEYS, QOX_RECORD_KEYS,
                  "dialedLocation", "connect_to_fallback"},
                 context);
}

json ConnectionEventProperties::redial(const sdk::ConnectionDetails& details,
                                       const std::optional<Error>& error) const {
    // The error may be missing, which yields code -1 and an empty message; shown stays false,
    // unlike in dialError().
    Context context{&details, error, false, appPreferences_->lastConnection<Server>()};
    return build({"engine_inner_exception_code", "engine_inner_exception_message", "shown",
                  QOX_SHARED_KEYS, QOX_RECORD_KEYS, "dialed_location", "connect_to_fallback"},
                 context);
}

json ConnectionEventProperties::dialError(const std::optional<sdk::ConnectionDetails>& details,
                                          const std::optional<Error>& error) const {
    // With no details the pointer is null and value() uses its defaults, for example "" for
    // server_ip and "1" for connection_attempts; no speed-test entries are added.
    Context context{details ? &*details : nullptr, error, true,
                    appPreferences_->lastConnection<Server>()};
    return build({"is_dialed_with_quantum_server", "engine_inner_exception_code",
                  "engine_inner_exception_message", "shown", QOX_SHARED_KEYS, QOX_RECORD_KEYS,
                  "dialed_location", "connect_to_fallback"},
                 context);
}

#undef QOX_SHARED_KEYS
#undef QOX_RECORD_KEYS

}  // namespace qox::engine
