/*
 * Carries a chosen row to a single connect entry and brings a refusal back as an alert. send()
 * builds the record, announces the server and picks the entry by the row's type. The completion it
 * passes along owns a copy of the request object, hops to the main queue and ends in
 * showRefusal(), which either logs the code or calls raiseAlert(). The same record goes to the
 * engine and to the alert, so the alert describes the choice that was dialled.
 */
#include "catalogue/connection_request.h"

#include "platform/log.h"
#include "platform/main_queue.h"
#include "sdk/smart_connect_tags.h"

namespace qox::catalogue {

core::ConnectVia ConnectionRequest::connectVia(ServerType type) {
    switch (type) {
        case ServerType::Country:
            return core::ConnectVia::Country;
        case ServerType::City:
            return core::ConnectVia::City;
        case ServerType::FastestServer:
            return core::ConnectVia::SmartConnect;
        case ServerType::DedicatedIp:
            return core::ConnectVia::DedicatedIp;
        case ServerType::Shortcut:
            return core::ConnectVia::Shortcut;
    }
    // Reached only by a value outside the listed kinds, which then counts as a country.
    return core::ConnectVia::Country;
}

// The record takes a copy of the server, so it stays valid after the row is gone. The interface
// set here is a default derived from `searching`; send() replaces it when the request names one.
LastConnection ConnectionRequest::lastConnection(const Server& server, bool searching,
                                                 core::ConnectVia via) {
    LastConnection record;
    record.selectedInterface =
        searching ? core::SelectedInterface::Search : core::SelectedInterface::List;
    record.connectVia = via;
    record.selectedInterfaceScreen = core::SelectedInterfaceScreen::Location;
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    record.server = server;
    record.nasIdentifier = std::string();
    record.dialedWithQRServer = false;
    record.isDialedWithOVPNObfuscatedServer = false;
    return record;
}

sdk::ConnectionProperties ConnectionRequest::smartConnectProperties() {
    // The tags are taken by position, so the table needs at least eight entries, and reordering it
    // changes what this dials.
    return sdk::ConnectionProperties::forProtocolWithSmartConnectTags(
        sdk::ProtocolRecord("IPSEC"),
        {std::string(sdk::kSmartConnectTags[0]), std::string(sdk::kSmartConnectTags[7])});
}

Server ConnectionRequest::fastestServer(const std::optional<Server>& recommended) {
    Server server;
    server.type = ServerType::FastestServer;
    // Only id, code and name are taken over. The type stays FastestServer, so send() dials such a
    // row through the quick connect and not as the country or city it is named after.
    if (recommended) {
        server.id = recommended->id;
        // The screens and recents read `code` as a country code: a city's id there would show
        // "Kelmonlan, 13" under no flag, and file its likes under that id.
        server.code = recommended->code;
        server.name = recommended->name;
    }
    return server;
}

void ConnectionRequest::send(const Server& server, bool searching, const Request& request,
                             ProtocolNoticeDelegate* notice) {
    // Checked before anything is announced, so no observer hears of a request that will not be
    // made. Without a notice delegate the call simply ends.
    if (services_.preferences && services_.preferences->isSystemExtensionMissing()) {
        if (notice) notice->showWireGuardBetaInformation();
        return;
    }
    LastConnection record = lastConnection(server, searching, request.via);
    if (request.interface) record.selectedInterface = *request.interface;
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    // Posted before the engine is checked and before the type is looked at, so observers also hear
    // of rows that are not dialled. The payload is a Server held by value; an any_cast has to name
    // exactly that type.
    center.post(kConnectionRequestedNotification, std::any(server));

    // Refusals may come back on any thread; alerts belong on the main one.
    auto self = std::make_shared<ConnectionRequest>(*this);
    // Everything is captured by value because the caller's ConnectionRequest may be a local that
    // is gone when the answer comes. A call without an error is not a refusal and ends here;
    // otherwise only the code travels on, not the error's text.
    auto completion = [self, record, request](const std::optional<Error>& error) {
        if (!error) return;
        const long code = error->code;
        platform::MainQueue::async(
            [self, code, record, request] { self->showRefusal(code, record, request); });
    };
    if (!services_.engine) {
        platform::Log::line("Catalogue", "no connection engine; the request is dropped");
        return;
    }
    // Country and city rows go through the catalogue, which is handed the engine; dedicated IPs
    // and the quick connect go to the engine directly.
    switch (server.type) {
        case ServerType::Country:
            if (services_.catalogue) {
                services_.catalogue->connectCountry(server, services_.engine, record, true,
                                                    completion);
            }
            break;
        case ServerType::City:
            if (services_.catalogue) {
                services_.catalogue->connectCity(server, services_.engine, record, true,
                                                 completion);
            }
            break;
        case ServerType::DedicatedIp:
            // A row without hosts passes an empty list.
            services_.engine->connectDedicatedIP(
                server.hosts.value_or(std::vector<DedicatedIPHost>{}), record, false, true,
                completion);
            break;
        case ServerType::FastestServer:
            // A quick connect kept in the recents dials the fastest location again.
            services_.engine->connect(smartConnectProperties(), core::ConnectVia::SmartConnect,
                                      record, true, completion);
            break;
        case ServerType::Shortcut:
            break;
    }
}

void ConnectionRequest::showRefusal(long code, const LastConnection& record,
                                    const Request& request) const {
    auto* alerts = services_.alerts.get();
    // With silentOnCredentials set, 999 is only logged while 998 still raises its alert. Without
    // an alerts object every code is logged.
    if (!alerts || (request.silentOnCredentials && isCredentialRefusal(code))) {
        platform::Log::line("Catalogue", "connection refused with code " + std::to_string(code));
    } else {
        raiseAlert(*alerts, code, record, request.screen);
    }
    // Independent of the branch above: code -1001 without an alerts object is logged and the
    // callback still runs.
    if (code == kOtherConnectionExists && request.onOtherConnection) {
        request.onOtherConnection(code);
    }
}

// Only the other-connection and same-location alerts read the record, and only the
// changed-password alert reads the screen.
void ConnectionRequest::raiseAlert(ConnectionAlerts& alerts, long code,
                                   const LastConnection& record, AppScreen screen) {
    switch (code) {
        case kNoSubscription:
            alerts.showNoSubscription();
            break;
        case kUserExpired:
            alerts.showUserExpired(0);
            break;
        case kUserDisabled:
            alerts.showUserDisabled();
            break;
        case kPasswordChanged:
            alerts.showPasswordChanged(screen);
            break;
        case kOtherConnectionExists:
            alerts.showChangeOfConnection(record.server, record.connectVia,
                                          record.selectedInterface, record.selectedInterfaceScreen);
            break;
        case kSameLocationConnected:
            alerts.showSameLocation(record.connectVia, record.selectedInterface,
                                    record.selectedInterfaceScreen, record.server.name);
            break;
        case kDedicatedProtocolNotSupported:
            alerts.showDedicatedProtocolNotSupported();
            break;
        case kMissingCredential:
            alerts.showMissingCredential();
            break;
        default:
            platform::Log::line("Catalogue",
                                "connection refused with code " + std::to_string(code));
            break;
    }
}

}  // namespace qox::catalogue
