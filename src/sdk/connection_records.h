#pragma once

#include "sdk/inventory_records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// What the application hands the SDK once at set-up.
struct Configuration {
    bool vpnLogging = false;
    bool persistVpnDetails = false;
    std::string secretKey;  // 40 lower-case hexadecimal characters
    std::string tunnelProviderBundleId;
    std::string appGroupId;
    std::string wireGuardProviderBundleId;
};

// Valid when every field the SDK needs is present and the key has the right form.
bool isValid(const Configuration& configuration);

struct Credential {
    std::string username;
    std::string password;
};

// A server to include (exclude false) or leave out (exclude true), by NAS identifier.
struct ServerFilter {
    std::optional<std::string> nasId;
    bool exclude = false;

    ServerFilter() = default;
    ServerFilter(std::string id, bool excluded) : nasId(std::move(id)), exclude(excluded) {}
    bool operator==(const ServerFilter&) const = default;
};

struct DedicatedHost {
    std::string hostName;
    std::string hostIp;
    ProtocolRecord protocol;
};

// The ad and tracker blockers a connection asks for.
enum BlockerFeature : int { kTrackerBlocker = 0, kAdBlocker = 1 };

// What to connect to and how. Made for one target kind; the members then tune the dial.
class ConnectionProperties {
  public:
    enum class Target { Country, City, DedicatedHosts, SmartConnect };

    static ConnectionProperties forCountry(Country country,
                                           std::optional<ProtocolRecord> protocol = {});
    static ConnectionProperties forCity(City city, std::optional<ProtocolRecord> protocol = {});
    static ConnectionProperties forDedicatedHosts(std::vector<DedicatedHost> hosts,
                                                  ProtocolRecord protocol);
    static ConnectionProperties forProtocolWithSmartConnectTags(ProtocolRecord protocol,
                                                                std::vector<std::string> tags);

    Target target() const { return target_; }
    const std::optional<Country>& country() const { return country_; }
    const std::optional<City>& city() const { return city_; }
    const std::vector<DedicatedHost>& dedicatedHosts() const { return hosts_; }
    const std::vector<std::string>& smartConnectTags() const { return tags_; }

    std::optional<ProtocolRecord> protocol;
    std::optional<ProtocolRecord> secondaryProtocol;
    std::optional<ProtocolRecord> tertiaryProtocol;
    bool enableProtocolSwitch = false;
    bool useLastSuccessfulProtocol = false;
    bool useAutomaticPort = false;
    std::vector<ServerFilter> serverFilters;
    // Present from the start (empty), so callers can append features.
    std::optional<std::vector<int>> blockerFeatures = std::vector<int>{};

  private:
    Target target_ = Target::SmartConnect;
    std::optional<Country> country_;
    std::optional<City> city_;
    std::vector<DedicatedHost> hosts_;
    std::vector<std::string> tags_;
};

struct CityRef {
    long id = 0;
    std::optional<std::string> name;
    std::optional<std::string> countryCode;
};

struct CountryRef {
    std::optional<std::string> code;
    std::optional<std::string> name;
};

// Where the tunnel comes out (or where the SDK recommends to connect).
struct Location {
    std::optional<CityRef> city;
    std::optional<CountryRef> country;
    std::optional<std::string> ip;
    struct Server {
        std::optional<std::string> nasId;
    };
    std::optional<Server> server;
};

// What the SDK knows about one connection attempt; passed to most delegate callbacks.
struct ConnectionDetails {
    std::optional<CityRef> city;
    std::optional<std::string> countryName;
    std::optional<std::string> serverIp;
    std::optional<std::string> serverAddress;  // DNS name
    std::optional<ProtocolRecord> protocol;
    std::optional<std::string> nasId;

    bool cancelled = false;
    bool manualDisconnection = false;
    bool quantumResistant = false;
    bool obfuscatedOpenVpn = false;
    bool filtered = false;

    double timeToConnectServer = 0;  // seconds
    double timeToFindServer = 0;     // seconds
    double timeSinceConnect = 0;     // seconds

    std::int32_t attempts = 0;
    std::optional<std::string> method;
    std::optional<std::string> sessionId;
    std::optional<std::string> fastestServerMethod;
    // 0 for a drop; 1 ended on request (no reconnect wanted); 2 replaced by a new connection.
    int disconnectionType = 0;
    // {"body": {"servers": [...]}} when the fastest server was searched for.
    std::optional<nlohmann::json> fastestServerResponse;
};

namespace disconnection_type {
inline constexpr int kDropped = 0;
inline constexpr int kRequested = 1;
inline constexpr int kConnectionOverConnection = 2;
}  // namespace disconnection_type

struct DedicatedIpPingRequest {
    std::string address;
    std::string serverIp;
};

struct PingResult {
    std::optional<long> latency;  // milliseconds
};

struct BlockerCounters {
    std::int64_t trackersBlocked = 0;
    std::int64_t adsBlocked = 0;
    std::int64_t totalBlocked = 0;
};

}  // namespace qox::sdk
