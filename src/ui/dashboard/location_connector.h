#pragma once

#include "catalogue/server.h"
#include "core/last_connection.h"
#include "ui/dashboard/dashboard_services.h"

namespace qox::dashboard {

// Where a dashboard connection was asked for, and which of the engine's refusals it shows.
struct ConnectOrigin {
    core::SelectedInterface interface = core::SelectedInterface::Recommended;
    core::SelectedInterfaceScreen screen = core::SelectedInterfaceScreen::Dashboard;
    // The record's screen for a dedicated IP (the recents name the location screen there).
    core::SelectedInterfaceScreen dedicatedScreen = core::SelectedInterfaceScreen::Dashboard;
    bool dedicatedProtocolFlag = false;
    // Also -1001 and -1002 (another or the same location connected) as their alerts.
    bool locationRefusals = false;
    // Show the refusals at all (the status item once dropped them).
    bool accountRefusals = true;
    // Runs before a refusal's alert (the tray shows the window first).
    std::function<void()> beforeAlert;
};

// Announces a connection request and hands the location to the catalogue or the engine by its
// kind; the engine's refusals become the account (and location) alerts on the main queue.
// A fastest-server location dials as the quick connect does; shortcuts are only announced.
class LocationConnector {
  public:
    explicit LocationConnector(DashboardServices services) : services_(std::move(services)) {}

    static catalogue::LastConnection record(const catalogue::Server& server,
                                            const ConnectOrigin& origin);
    void connect(const catalogue::Server& server, const ConnectOrigin& origin);
    // The stored recommended location as the origin's Recommended choice; without one, asks
    // the SDK for a recommendation (the next request connects to it), connects nothing and
    // tells the user there is no location yet.
    void connectToRecommended(ConnectOrigin origin);
    // The alert for one refusal code; other codes show nothing.
    void showRefusal(long code, const catalogue::Server& server, const ConnectOrigin& origin) const;

  private:
    DashboardServices services_;
};

}  // namespace qox::dashboard
