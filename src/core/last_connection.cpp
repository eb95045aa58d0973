/*
 * Translates four connection enums to and from the fixed texts that stand for them in JSON. One
 * table per enum holds the pairs, and the templates search it in either direction; the public
 * overloads mostly just pick the table. Reading raw text reports an unknown value as an empty
 * optional, while reading JSON throws.
 */
#include "core/last_connection.h"

#include <array>
#include <utility>

namespace qox::core {
namespace {

// N must equal the number of rows. Too many rows do not compile, but too few leave entries with a
// null text, and comparing a string with null in caseOf is undefined behavior.
template <typename E, std::size_t N>
using Table = std::array<std::pair<E, const char*>, N>;

// These texts are the serialized form: after one is changed, JSON that holds the old text no
// longer decodes.
constexpr Table<SelectedInterface, 12> kSelectedInterface{{
    {SelectedInterface::Recent, "Recent"},
    {SelectedInterface::Favorite, "Favorite"},
    {SelectedInterface::SmartConnect, "SmartConnect"},
    {SelectedInterface::Search, "Search"},
    {SelectedInterface::Recommended, "Recommended"},
    {SelectedInterface::List, "List"},
    {SelectedInterface::DedicatedIp, "DedicatedIp"},
    {SelectedInterface::SwitchServer, "SwitchServer"},
    {SelectedInterface::Deeplink, "Deeplink"},
    {SelectedInterface::Popup, "Popup"},
    {SelectedInterface::Button, "Button"},
    {SelectedInterface::Support, "Support"},
}};
// "SmartConnect" and "DedicatedIp" also occur in kSelectedInterface, so a text alone does not tell
// which enum it belongs to; the caller's type does.
constexpr Table<ConnectVia, 5> kConnectVia{{
    {ConnectVia::SmartConnect, "SmartConnect"},
    {ConnectVia::Country, "Country"},
    {ConnectVia::City, "City"},
    {ConnectVia::DedicatedIp, "DedicatedIp"},
    {ConnectVia::Shortcut, "Shortcut"},
}};
// None is an ordinary case with its own text, distinct from the empty optional given for an
// unknown text.
constexpr Table<SelectedInterfaceScreen, 7> kScreen{{
    {SelectedInterfaceScreen::Topbar, "Topbar"},
    {SelectedInterfaceScreen::Dashboard, "Dashboard"},
    {SelectedInterfaceScreen::Location, "Location"},
    {SelectedInterfaceScreen::ConnectionProtocol, "ConnectionProtocol"},
    {SelectedInterfaceScreen::Support, "Support"},
    {SelectedInterfaceScreen::None, "None"},
    {SelectedInterfaceScreen::Settings, "Settings"},
}};
constexpr Table<ConnectionInitiatedBy, 3> kInitiatedBy{{
    {ConnectionInitiatedBy::AutoReconnect, "AutoReconnect"},
    {ConnectionInitiatedBy::AutoConnectOnLaunch, "AutoConnectOnLaunch"},
    {ConnectionInitiatedBy::User, "User"},
}};

// A value with no row gives an empty text, not an error. No row has an empty text, so such a
// result cannot be read back.
template <typename E, std::size_t N>
std::string textOf(const Table<E, N>& table, E value) {
    for (const auto& [item, text] : table) {
        if (item == value) {
            return text;
        }
    }
    return {};
}

// The match is exact and case-sensitive: "recent" does not find "Recent".
template <typename E, std::size_t N>
std::optional<E> caseOf(const Table<E, N>& table, const std::string& raw) {
    for (const auto& [item, text] : table) {
        if (raw == text) {
            return item;
        }
    }
    return std::nullopt;
}

// Fails in two ways: get throws a type_error when the JSON is not a string, and an unlisted text
// throws other_error. Both derive from nlohmann::json::exception, so one handler can catch them.
template <typename E, std::size_t N>
E decodeCase(const Table<E, N>& table, const nlohmann::json& json) {
    auto value = caseOf(table, json.get<std::string>());
    if (!value) {
        throw nlohmann::json::other_error::create(501, "unknown case", &json);
    }
    return *value;
}

}  // namespace

std::string rawValue(SelectedInterface value) {
    return textOf(kSelectedInterface, value);
}
std::string rawValue(ConnectVia value) {
    return textOf(kConnectVia, value);
}
std::string rawValue(SelectedInterfaceScreen value) {
    return textOf(kScreen, value);
}
std::string rawValue(ConnectionInitiatedBy value) {
    return textOf(kInitiatedBy, value);
}
std::optional<SelectedInterface> selectedInterfaceFromRaw(const std::string& raw) {
    return caseOf(kSelectedInterface, raw);
}
std::optional<ConnectVia> connectViaFromRaw(const std::string& raw) {
    return caseOf(kConnectVia, raw);
}
std::optional<SelectedInterfaceScreen> selectedInterfaceScreenFromRaw(const std::string& raw) {
    return caseOf(kScreen, raw);
}
std::optional<ConnectionInitiatedBy> connectionInitiatedByFromRaw(const std::string& raw) {
    return caseOf(kInitiatedBy, raw);
}

// Without such an overload the library would write the enum as its number, tying the JSON to the
// numbering of the cases.
void to_json(nlohmann::json& json, SelectedInterface value) {
    json = rawValue(value);
}
// The assignment follows a successful decode, so `value` is unchanged when this throws.
void from_json(const nlohmann::json& json, SelectedInterface& value) {
    value = decodeCase(kSelectedInterface, json);
}
void to_json(nlohmann::json& json, ConnectVia value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ConnectVia& value) {
    value = decodeCase(kConnectVia, json);
}
void to_json(nlohmann::json& json, SelectedInterfaceScreen value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, SelectedInterfaceScreen& value) {
    value = decodeCase(kScreen, json);
}
void to_json(nlohmann::json& json, ConnectionInitiatedBy value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ConnectionInitiatedBy& value) {
    value = decodeCase(kInitiatedBy, json);
}

}  // namespace qox::core
