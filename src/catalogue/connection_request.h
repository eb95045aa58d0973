#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "catalogue/server.h"
#include "core/preserved_preferences.h"
#include "platform/notification_center.h"

#include <functional>
#include <memory>
#include <optional>

namespace qox::catalogue {

// Turns a row the user chose in a location list into a connection request: the
// last-connection record, the request announcement, the connect entry for the row's kind and
// the alert for a refusal.
class ConnectionRequest {
  public:
    static constexpr const char* kConnectionRequestedNotification =
        "DoziDODEdidoroduvEvoravudeRevavezedizu";

    // The engine's refusal codes.
    enum RefusalCode : long {
        kNoSubscription = 998,
        kUserExpired = 701,
        kUserDisabled = 533,
        kPasswordChanged = 999,
        kOtherConnectionExists = -1001,
        kSameLocationConnected = -1002,
        kDedicatedProtocolNotSupported = 1111,
        // The SDK's: no VPN credential to dial with (its fetch failed at sign-in).
        kMissingCredential = 5002,
    };

    struct Services {
        std::shared_ptr<EngineDataFetcher> catalogue;
        std::shared_ptr<EngineFacade> engine;
        std::shared_ptr<core::PreservedPreferences> preferences;
        std::shared_ptr<ConnectionAlerts> alerts;  // none: refusals are only logged
        platform::NotificationCenter* center = nullptr;
    };

    struct Request {
        core::ConnectVia via = core::ConnectVia::Country;
        AppScreen screen = AppScreen::Countries;
        // Runs on the main queue after the change-of-connection alert was raised.
        std::function<void(long)> onOtherConnection;
        // How the row was reached; none: Search while searching, else List.
        std::optional<core::SelectedInterface> interface;
        // A changed password (999) and a missing credential (5002) pass without an alert.
        bool silentOnCredentials = false;
    };

    explicit ConnectionRequest(Services services) : services_(std::move(services)) {}

    // Missing system extension: the notice on `notice` instead of any request. Otherwise the
    // announcement, then the connect entry by the server's kind; a refusal raises its alert on
    // the main queue. A fastest-server row dials as the quick connect does; shortcut rows are
    // only announced.
    void send(const Server& server, bool searching, const Request& request,
              ProtocolNoticeDelegate* notice);

    // The quick connect's dial: the SDK picks the fastest of its recommended servers.
    static sdk::ConnectionProperties smartConnectProperties();
    // The quick connect's record: a fastest-server location named after the recommended one
    // (empty names without one).
    static Server fastestServer(const std::optional<Server>& recommended);

    // How a row of each kind is connected from the country list.
    static core::ConnectVia connectVia(ServerType type);
    static LastConnection lastConnection(const Server& server, bool searching,
                                         core::ConnectVia via);

    // The alert for an engine's refusal `code`; unknown codes are only logged.
    static void raiseAlert(ConnectionAlerts& alerts, long code, const LastConnection& record,
                           AppScreen screen);
    // The credential refusals: a changed password and a missing credential.
    static bool isCredentialRefusal(long code) {
        return code == kPasswordChanged || code == kMissingCredential;
    }

  private:
    void showRefusal(long code, const LastConnection& record, const Request& request) const;

    Services services_;
};

}  // namespace qox::catalogue
