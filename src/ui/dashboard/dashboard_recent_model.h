#pragma once

#include "ui/dashboard/location_connector.h"
#include "ui/kit/connect_gate.h"

namespace qox::dashboard {

// Connects the dashboard panels to one stored location (a recent or the recommended one),
// with every refusal, the location ones included, shown as its alert.
class DashboardRecentModel {
  public:
    explicit DashboardRecentModel(DashboardServices services) : connector_(std::move(services)) {}

    void connect(const catalogue::Server& to) { connector_.connect(to, origin()); }
    static ConnectOrigin origin();

  private:
    LocationConnector connector_;
};

// The dashboard's first panel: offers the recommended location as a one-click connection.
class DashboardFirstModel {
  public:
    DashboardFirstModel(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate);

    const std::optional<catalogue::Server>& recommended() const { return recommended_; }
    // On appearance: ask the SDK for a fresh one, then read what is stored.
    void viewWillAppear();
    // "PreferencesRefreshed" and "EngineRecommendedServerUpdated" re-read the stored value.
    void reload();
    // The gate, then a connection to the stored location; nothing when none is stored.
    void recommendedClicked();

  private:
    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    DashboardRecentModel model_;
    std::optional<catalogue::Server> recommended_;
};

}  // namespace qox::dashboard
