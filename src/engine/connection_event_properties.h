#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/personalize_server_model.h"
#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "platform/error.h"
#include "sdk/connection_records.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qox::engine {

// The property sets of the connection analytics events, from the SDK's details, the stored
// last connection and the account's settings.
class ConnectionEventProperties {
  public:
    ConnectionEventProperties(std::shared_ptr<core::PreservedPreferences> preferences,
                              std::shared_ptr<core::AppPreferences> appPreferences);

    // "Automatic", or the SDK name of the selected protocol.
    std::string selectedProtocolName() const;
    // The code of the stored last connection's location.
    std::optional<std::string> lastConnectionServerCode() const;
    // Whether the first personalised entry of the last connection's location is liked.
    bool isLastConnectedServerLiked() const;

    // "app_connect", for the properties of the accepted request.
    nlohmann::json connectRequested(const sdk::ConnectionProperties& properties) const;
    // "app_ttc" and "app_connected".
    nlohmann::json timeToConnect(const sdk::ConnectionDetails& details) const;
    nlohmann::json connected(const sdk::ConnectionDetails& details) const;
    // "app_cancelled" and "app_disconnected".
    nlohmann::json cancelled(const sdk::ConnectionDetails& details) const;
    nlohmann::json disconnected(const sdk::ConnectionDetails& details) const;
    // "app_utb", and "app_utc" for a redial and a dial error (details may be missing there).
    nlohmann::json lostInternet(const sdk::ConnectionDetails& details) const;
    nlohmann::json redial(const sdk::ConnectionDetails& details,
                          const std::optional<Error>& error) const;
    nlohmann::json dialError(const std::optional<sdk::ConnectionDetails>& details,
                             const std::optional<Error>& error) const;

    // "speed_test_server_<n>" for each entry of body.servers of a fastest-server response;
    // nothing when the response has another shape.
    static nlohmann::json speedTestServerProperties(const std::optional<nlohmann::json>& response);
    // The city name when present and not empty, else the country name, else "".
    static std::string dialedLocation(const sdk::ConnectionDetails& details);

  private:
    struct Context;
    nlohmann::json build(std::initializer_list<const char*> keys, const Context& context) const;
    nlohmann::json value(const std::string& key, const Context& context) const;

    std::shared_ptr<core::PreservedPreferences> preferences_;
    std::shared_ptr<core::AppPreferences> appPreferences_;
    catalogue::PersonalizeServerModel personalizeServer_;
};

}  // namespace qox::engine
