#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// A protocol as the SDK names it: "IPSEC", "IKEV", "TCP", "UDP" or "WireGuard". The name is
// what callers set; the display name is what the SDK reports back (absent when unknown).
struct ProtocolRecord {
    std::optional<std::string> protocol;
    std::optional<std::string> name;

    ProtocolRecord() = default;
    explicit ProtocolRecord(std::string protocolName);

    // The SDK name the record stands for: the protocol text, else the display name.
    std::optional<std::string> sdkName() const { return protocol ? protocol : name; }
    bool operator==(const ProtocolRecord&) const = default;
};

struct DataCenter {
    long id = 0;
    std::optional<std::string> ip;
    long latency = 0;  // milliseconds; 0 when not measured or the measurement failed
    std::optional<std::string> hostName;
    // Stand-in only: the TCP port a real measurement connects to (443 when absent).
    std::optional<int> port;

    bool operator==(const DataCenter&) const = default;
};

struct City {
    long id = 0;
    std::optional<std::string> name;
    std::optional<std::string> countryCode;
    long latency = 0;
    std::optional<std::vector<DataCenter>> dataCenters;

    bool operator==(const City&) const = default;
};

struct Country {
    std::optional<std::string> code;
    std::optional<std::string> name;
    bool isVirtual = false;
    long latency = 0;
    std::optional<std::vector<ProtocolRecord>> protocols;
    std::optional<std::vector<City>> cities;
    std::optional<std::vector<DataCenter>> dataCenters;

    bool operator==(const Country&) const = default;

    // Every data centre of the country once: its own list, then the rest of each city's.
    std::vector<DataCenter> allDataCenters() const;
};

// The JSON coding of the records. The catalogue caches countries with it, so the field names
// are frozen: new fields may be added, none renamed or removed. Decoding ignores unknown
// fields and rejects wrong types with an error naming the field.
nlohmann::json toJson(const ProtocolRecord& record);
nlohmann::json toJson(const DataCenter& record);
nlohmann::json toJson(const City& record);
nlohmann::json toJson(const Country& record);
nlohmann::json toJson(const std::vector<Country>& countries);

Result<ProtocolRecord> protocolFromJson(const nlohmann::json& value);
Result<DataCenter> dataCenterFromJson(const nlohmann::json& value);
Result<City> cityFromJson(const nlohmann::json& value);
Result<Country> countryFromJson(const nlohmann::json& value);
Result<std::vector<Country>> countriesFromJson(const nlohmann::json& value);
// The same, moving the texts out of a document the caller is done with.
Result<std::vector<Country>> consumeCountries(nlohmann::json& value);

}  // namespace qox::sdk
