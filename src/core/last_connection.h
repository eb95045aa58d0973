#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qox::core {

// How a connection was asked for. The engine owns their meaning; they live here because the
// stored last-connection record carries them. Each is stored as its case name.
enum class SelectedInterface : std::uint8_t {
    Recent,
    Favorite,
    SmartConnect,
    Search,
    Recommended,
    List,
    DedicatedIp,
    SwitchServer,
    Deeplink,
    Popup,
    Button,
    Support,
};
enum class ConnectVia : std::uint8_t { SmartConnect, Country, City, DedicatedIp, Shortcut };
enum class SelectedInterfaceScreen : std::uint8_t {
    Topbar,
    Dashboard,
    Location,
    ConnectionProtocol,
    Support,
    None,
    Settings,
};
enum class ConnectionInitiatedBy : std::uint8_t { AutoReconnect, AutoConnectOnLaunch, User };

std::string rawValue(SelectedInterface value);
std::string rawValue(ConnectVia value);
std::string rawValue(SelectedInterfaceScreen value);
std::string rawValue(ConnectionInitiatedBy value);
std::optional<SelectedInterface> selectedInterfaceFromRaw(const std::string& raw);
std::optional<ConnectVia> connectViaFromRaw(const std::string& raw);
std::optional<SelectedInterfaceScreen> selectedInterfaceScreenFromRaw(const std::string& raw);
std::optional<ConnectionInitiatedBy> connectionInitiatedByFromRaw(const std::string& raw);

// A text that names no case fails decoding, so a damaged record is rejected as a whole.
void to_json(nlohmann::json& json, SelectedInterface value);
void from_json(const nlohmann::json& json, SelectedInterface& value);
void to_json(nlohmann::json& json, ConnectVia value);
void from_json(const nlohmann::json& json, ConnectVia& value);
void to_json(nlohmann::json& json, SelectedInterfaceScreen value);
void from_json(const nlohmann::json& json, SelectedInterfaceScreen& value);
void to_json(nlohmann::json& json, ConnectionInitiatedBy value);
void from_json(const nlohmann::json& json, ConnectionInitiatedBy& value);

// How and where the last connection attempt was made ("AppPreference.lastConnection"). The
// location record belongs to the server catalogue, so it is a parameter here; it needs JSON
// coding that throws on damaged input. Every member but `nasIdentifier` is required.
template <typename Server>
struct BasicLastConnection {
    SelectedInterface selectedInterface{};
    ConnectVia connectVia{};
    SelectedInterfaceScreen selectedInterfaceScreen{};
    ConnectionInitiatedBy connectionInitiatedBy{};
    Server server{};
    std::optional<std::string> nasIdentifier;
    bool dialedWithQRServer = false;
    bool isDialedWithOVPNObfuscatedServer = false;

    bool operator==(const BasicLastConnection&) const = default;

    friend void to_json(nlohmann::json& json, const BasicLastConnection& record) {
        json = nlohmann::json::object();
        json["selectedInterface"] = record.selectedInterface;
        json["connectVia"] = record.connectVia;
        json["selectedInterfaceScreen"] = record.selectedInterfaceScreen;
        json["connectionInitiatedBy"] = record.connectionInitiatedBy;
        json["server"] = record.server;
        if (record.nasIdentifier) {
            json["nasIdentifier"] = *record.nasIdentifier;
        }
        json["dialedWithQRServer"] = record.dialedWithQRServer;
        json["isDialedWithOVPNObfuscatedServer"] = record.isDialedWithOVPNObfuscatedServer;
    }

    friend void from_json(const nlohmann::json& json, BasicLastConnection& record) {
        record.selectedInterface = json.at("selectedInterface").get<SelectedInterface>();
        record.connectVia = json.at("connectVia").get<ConnectVia>();
        record.selectedInterfaceScreen =
            json.at("selectedInterfaceScreen").get<SelectedInterfaceScreen>();
        record.connectionInitiatedBy =
            json.at("connectionInitiatedBy").get<ConnectionInitiatedBy>();
        record.server = json.at("server").get<Server>();
        auto nas = json.find("nasIdentifier");
        if (nas != json.end() && !nas->is_null()) {
            record.nasIdentifier = nas->get<std::string>();
        } else {
            record.nasIdentifier.reset();
        }
        record.dialedWithQRServer = json.at("dialedWithQRServer").get<bool>();
        record.isDialedWithOVPNObfuscatedServer =
            json.at("isDialedWithOVPNObfuscatedServer").get<bool>();
    }
};

}  // namespace qox::core
