/*
 * Translates the location lists' refusals into alerts, each made from the same stored context.
 * Most of the work is in the arguments: the lists' screen type is mapped to the kit's, and a
 * requested connection is packed into one record.
 */
#include "ui/kit/kit_connection_alerts.h"

namespace qox::kit {

void KitConnectionAlerts::showNoSubscription() {
    Alert::make(context_)->showNoSubscription();
}

// The caller's source number is ignored: from here an expiry is reported as met while connecting.
void KitConnectionAlerts::showUserExpired(int) {
    Alert::make(context_)->showUserExpired(Alert::ExpirySource::connect);
}

void KitConnectionAlerts::showUserDisabled() {
    Alert::make(context_)->showUserDisabled();
}

void KitConnectionAlerts::showPasswordChanged(catalogue::AppScreen from) {
    // The two AppScreen types are separate enums. Cities maps to Cities, and every other screen
    // counts as Locations.
    Alert::make(context_)->showPasswordChanged(
        from == catalogue::AppScreen::Cities ? AppScreen::Cities : AppScreen::Locations);
}

void KitConnectionAlerts::showChangeOfConnection(const catalogue::Server& server,
                                                 core::ConnectVia via,
                                                 core::SelectedInterface interface,
                                                 core::SelectedInterfaceScreen screen) {
    Alert::ConnectionRequest request;
    request.server = server;
    request.via = via;
    request.interface = interface;
    request.screen = screen;
    // The request is marked as the user's own, whichever list, interface or screen it came from.
    request.initiatedBy = core::ConnectionInitiatedBy::User;
    Alert::make(context_)->showChangeOfConnection(std::move(request));
}

void KitConnectionAlerts::showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                                           core::SelectedInterfaceScreen screen,
                                           const std::string& serverName) {
    Alert::make(context_)->showSameLocation(via, interface, screen, serverName);
}

void KitConnectionAlerts::showDedicatedProtocolNotSupported() {
    Alert::make(context_)->showDedicatedProtocolNotSupported([] {});
}

void KitConnectionAlerts::showMissingCredential() {
    Alert::make(context_)->showMissingCredential();
}

}  // namespace qox::kit
