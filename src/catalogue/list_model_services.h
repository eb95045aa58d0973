#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/server.h"
#include "core/last_connection.h"
#include "platform/error.h"

#include <functional>
#include <string>
#include <vector>

namespace qox::catalogue {

// The list screens, told which rows to redraw.
class ContentUpdateDelegate {
  public:
    virtual ~ContentUpdateDelegate() = default;
    virtual void reloadRow(const std::string& id) = 0;
    virtual void reloadContent() = 0;
};

// The list screens, asked to show the notice that the selected protocol's system extension is
// not ready.
class ProtocolNoticeDelegate {
  public:
    virtual ~ProtocolNoticeDelegate() = default;
    virtual void showWireGuardBetaInformation() = 0;
};
using CountriesModelDelegate = ProtocolNoticeDelegate;
using CitiesModelDelegate = ProtocolNoticeDelegate;

// The connection engine's facade as the list models use it.
class EngineFacade : public EngineConnector {
  public:
    // Starts a dedicated-IP connection; `dedicatedProtocolFlag` goes to the engine's protocol
    // choice, `refuseIfConnected` refuses while a connection or an attempt exists.
    virtual void connectDedicatedIP(std::vector<DedicatedIPHost> hosts,
                                    const LastConnection& lastConnection,
                                    bool dedicatedProtocolFlag, bool refuseIfConnected,
                                    Completion completion) = 0;
    // Measures the stored dedicated server, if any.
    virtual void pingDedicatedIP(Completion completion) = 0;
    // The recommended location's smart connection (connect-via SmartConnect).
    virtual void connectRecommended(sdk::ConnectionProperties properties,
                                    const LastConnection& lastConnection, bool refuseIfConnected,
                                    Completion completion) = 0;
    // The status menu's one-click connect: a refusal is logged, then handed to `completion`.
    virtual void quickConnect(sdk::ConnectionProperties properties, core::ConnectVia via,
                              const LastConnection& lastConnection, bool refuseIfConnected,
                              Completion completion) = 0;
};

// Screens an alert can be raised from.
enum class AppScreen : std::uint8_t { Countries, Cities };

// The alerts a refused connection request raises; the user interface shows them.
class ConnectionAlerts {
  public:
    virtual ~ConnectionAlerts() = default;
    virtual void showNoSubscription() = 0;
    // `source` 0: raised by a connect attempt.
    virtual void showUserExpired(int source) = 0;
    virtual void showUserDisabled() = 0;
    virtual void showPasswordChanged(AppScreen from) = 0;
    // Offers to leave the current connection for `server`; the details say how it was asked.
    virtual void showChangeOfConnection(const Server& server, core::ConnectVia via,
                                        core::SelectedInterface interface,
                                        core::SelectedInterfaceScreen screen) = 0;
    virtual void showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                                  core::SelectedInterfaceScreen screen,
                                  const std::string& serverName) = 0;
    // The account's protocol cannot carry a dedicated-IP connection.
    virtual void showDedicatedProtocolNotSupported() = 0;
    // No VPN credential to connect with: signing in again fetches one.
    virtual void showMissingCredential() = 0;
};

}  // namespace qox::catalogue
