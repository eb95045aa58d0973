#pragma once

#include "ui/dashboard/location_connector.h"
#include "ui/kit/connect_gate.h"

namespace qox::dashboard {

// Starts a connection from the dashboard's connect controls, after the caller's status check
// and connect gate: to a given location, or to the stored recommended one.
class ConnectButtonModel : public kit::BaseViewModel {
  public:
    explicit ConnectButtonModel(DashboardServices services);

    // The stored recommended location; without one, asks the SDK for it and connects nothing.
    void connectToRecommendedServer();
    // What the dashboard offers: the first recent location, else the recommended one.
    void connectToOffered();
    void connect(const catalogue::Server& to);
    std::optional<catalogue::Server> recommendedServer() const;

    static ConnectOrigin origin();

  private:
    DashboardServices services_;
    LocationConnector connector_;
};

}  // namespace qox::dashboard
