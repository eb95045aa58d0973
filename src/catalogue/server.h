#pragma once

#include "api/profile_records.h"
#include "core/preserved_preferences.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qox::catalogue {

enum class ServerType : std::int64_t {
    Country = 0,
    City = 1,
    FastestServer = 2,
    DedicatedIp = 3,
    Shortcut = 4,
};

using VPNProtocol = core::PreservedPreferences::VPNProtocol;

// A data centre as the SDK reported it; latency 0 means its ping failed.
struct DataCenter {
    std::int64_t id = 0;
    std::int64_t latency = 0;
    std::optional<std::string> ip;
    std::optional<std::string> hostname;

    bool operator==(const DataCenter&) const = default;
};

// One host of the account's dedicated IP, as the account API sends it.
using DedicatedIPHost = api::DedicatedIPHost;

struct Shortcut {
    enum class Type { Shortcut, Country, Link };
    struct BackgroundColor {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const BackgroundColor&) const = default;
    };
    // The nine colours a shortcut without a stored colour is drawn from.
    static const std::array<BackgroundColor, 9>& palette();
    static BackgroundColor randomPaletteColor();

    std::optional<std::string> url;
    std::optional<std::string> country;
    std::optional<std::int64_t> id;
    std::optional<std::string> slug;
    std::optional<std::string> availableCountries;
    Type type = Type::Country;
    BackgroundColor color;
    std::optional<bool> consent;

    bool operator==(const Shortcut&) const = default;
};

// One place the user can connect to. Lists share records through ServerPtr so a latency or
// favourite change made by one holder is seen by all; the stores keep JSON copies. Two records
// are the same location when their ids are equal.
struct Server {
    static constexpr std::int64_t kUnmeasuredLatency = std::numeric_limits<std::int64_t>::max();

    // Value kinds of the by-name keys: text for code and name, integers for latency and
    // priority, booleans for favorite, p2p and quantumResistant.
    using KeyValue = std::variant<std::string, std::int64_t, bool>;
    static const std::array<std::string_view, 7>& keyNames();

    Server() = default;
    Server(std::string id, std::string name, ServerType type, std::string code);

    std::string id;
    ServerType type = ServerType::Country;
    std::string host;
    std::string ip;
    // In memory only; never stored.
    std::optional<std::vector<std::shared_ptr<Server>>> servers;  // a country's cities
    std::optional<std::vector<DedicatedIPHost>> hosts;
    std::optional<std::vector<DataCenter>> dataCenters;

    std::optional<Shortcut> shortcut;
    std::optional<std::vector<VPNProtocol>> protocols;
    bool isVirtual = false;
    bool isStreaming = false;
    std::string code;
    std::string name;
    std::int64_t latency = kUnmeasuredLatency;
    bool favorite = false;
    bool p2p = false;
    std::int64_t priority = 0;
    bool quantumResistant = false;

    // Nothing for a name that is not one of keyNames().
    std::optional<KeyValue> valueForKey(std::string_view key) const;
    // False (and no change) for an unknown key or a value of the wrong kind.
    bool setValueForKey(std::string_view key, const KeyValue& value);

    bool isSameLocation(const Server& other) const { return id == other.id; }
};

using ServerPtr = std::shared_ptr<Server>;

// One entry of the countries file; decoding only.
struct LocalJsonCountry {
    std::int64_t priority = 0;
    bool p2p = false;
    std::optional<bool> quantumResistant;
    std::optional<bool> isStreaming;

    bool operator==(const LocalJsonCountry&) const = default;
};

// The stored forms. Decoding throws nlohmann::json::exception on a missing required member, a
// member of the wrong kind or an out-of-range code, so a damaged record is rejected whole.
void to_json(nlohmann::json& json, ServerType type);
void from_json(const nlohmann::json& json, ServerType& type);
void to_json(nlohmann::json& json, const DataCenter& record);
void from_json(const nlohmann::json& json, DataCenter& record);
void to_json(nlohmann::json& json, Shortcut::Type type);
void from_json(const nlohmann::json& json, Shortcut::Type& type);
void to_json(nlohmann::json& json, const Shortcut::BackgroundColor& color);
void from_json(const nlohmann::json& json, Shortcut::BackgroundColor& color);
void to_json(nlohmann::json& json, const Shortcut& record);
void from_json(const nlohmann::json& json, Shortcut& record);
void to_json(nlohmann::json& json, const Server& record);
// The record as it reads back once stored: without what is kept in memory only.
Server storedForm(const Server& record);
void from_json(const nlohmann::json& json, Server& record);
void from_json(const nlohmann::json& json, LocalJsonCountry& record);

}  // namespace qox::catalogue
