#pragma once

#include "catalogue/server.h"
#include "ui/dashboard/dashboard_services.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qox::dashboard {

// The connected-location panel's answers, computed afresh at each call: the location to show,
// its favourite picture, the connection clock, and the favourite toggle.
class ConnectionLocationModel {
  public:
    // How long the tunnel has been up; none when the SDK has no connected time.
    using ConnectedFor = std::function<std::optional<std::chrono::seconds>()>;

    ConnectionLocationModel(DashboardServices services, ConnectedFor connectedFor = {})
        : services_(std::move(services)), connectedFor_(std::move(connectedFor)) {}

    // Connecting or connected: the last connection's location; otherwise the recommended one.
    std::optional<catalogue::Server> displayLocation() const;
    // Whether the shown location's id is among the account's favourites.
    bool isFavorite() const;
    // Filled when the shown location is a favourite.
    std::string favoriteImageName() const;
    // "H:MM:SS": minutes and seconds with zeros filled in, hours as they are.
    std::optional<std::string> connectedTimeText() const;
    static std::string positionalTime(std::chrono::seconds elapsed);
    // Marks or unmarks the shown location by list membership, as the picture shows it (the
    // record's own flag can be stale, which stored a favourite twice); the source is
    // "Connected" while connected.
    void toggleFavorite();

  private:
    int status() const;
    DashboardServices services_;
    ConnectedFor connectedFor_;
};

}  // namespace qox::dashboard
