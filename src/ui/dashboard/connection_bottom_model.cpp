/*
 * Picks the scene under the connect button from the connection state and has the host show it.
 * State events and the live status both go through one mapping, and the chosen scene is recorded
 * before the host acts. A scene already showing is only dismissed; when that ends, the view calls
 * back and the choice is made afresh from the live status. The cancel button's handler below works
 * apart from this and asks about the firewall first.
 */
#include "ui/dashboard/connection_bottom_model.h"

#include "catalogue/server.h"

#include <array>
#include <utility>

namespace qox::dashboard {

namespace {

using Component = ConnectionBottomModel::SegueComponents;

// Read in both directions, so the texts must stay distinct; Recent and Cancel have texts that
// differ from their enumerator names.
constexpr std::array<std::pair<Component, const char*>, 4> kRawValues{{
    {Component::segueDashboardFirst, "segueDashboardFirst"},
    {Component::Recent, "segueRecent"},
    {Component::Cancel, "segueCancel"},
    {Component::None, "None"},
}};

}  // namespace

std::string ConnectionBottomModel::rawValue(SegueComponents component) {
    for (const auto& [value, text] : kRawValues) {
        if (value == component) return text;
    }
    return "None";
}

std::optional<ConnectionBottomModel::SegueComponents> ConnectionBottomModel::fromRawValue(
    const std::string& text) {
    for (const auto& [value, raw] : kRawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

// Any status other than connected or connecting reads as Disconnected, so a redial or a disconnect
// in progress is known only from events.
StateEvent::State ConnectionBottomModel::liveState() const {
    const int status = services_.vpnStatus();
    if (status == kit::VpnControls::kConnected) return StateEvent::State::Connected;
    if (status == kit::VpnControls::kConnecting) return StateEvent::State::Connecting;
    return StateEvent::State::Disconnected;
}

ConnectionBottomModel::SegueComponents ConnectionBottomModel::componentFor(
    StateEvent::State state) const {
    using State = StateEvent::State;
    switch (state) {
        case State::Connecting:
        case State::Redialing:
        case State::Disconnecting:
            return SegueComponents::Cancel;
        case State::Connected:
        case State::UnableToBrowse:
            return SegueComponents::None;
        case State::Disconnected:
        case State::UnableToConnect:
            break;
    }
    const auto& preferences = services_.context.preservedPreferences;
    // Missing preferences count as having no recents.
    const bool hasRecents = preferences && !preferences->recents<catalogue::Server>().empty();
    return hasRecents ? SegueComponents::Recent : SegueComponents::segueDashboardFirst;
}

void ConnectionBottomModel::viewDidLoad() {
    perform(componentFor(liveState()));
}

void ConnectionBottomModel::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (!event) return;
    const auto component = componentFor(event->state);
    if (component == SegueComponents::Cancel) {
        const auto& preferences = services_.context.appPreferences;
        // Connecting and Redialing both map to Cancel; an event whose id the marker does not
        // report as new stops here, so the scene is not dismissed and shown again.
        if (!cancelReceivedForID_.markNew(preferences ? preferences->onGoingConnectionId()
                                                      : std::nullopt)) {
            return;
        }
    }
    perform(component);
}

void ConnectionBottomModel::engineInitalized() {
    if (liveState() == StateEvent::State::Connected) perform(SegueComponents::None);
}

void ConnectionBottomModel::showComponentForCurrentState() {
    // After Connected replaces a cancel scene, None is recorded and the scene dismissed; returning
    // here leaves the area empty.
    if (segueToPerform_ == SegueComponents::None) return;
    perform(componentFor(liveState()));
}

void ConnectionBottomModel::perform(SegueComponents component) {
    // Set before the dismissal, because showComponentForCurrentState() reads it when that ends.
    segueToPerform_ = component;
    const bool presents = host_.presentsScene && host_.presentsScene();
    if (presents) {
        // The next scene follows the live state once the dismissal ends.
        if (host_.dismissScene) host_.dismissScene();
        return;
    }
    // None empties the area.
    if (host_.performSegue) host_.performSegue(component);
}

void DashboardCancelModel::cancelConnectionClicked(
    const std::function<void(bool enabled)>& setEnabled) {
    const auto& context = services_.context;
    if (!context.vpn) return;
    if (setEnabled) setEnabled(false);
    // The callback holds its own copy of the services, so it does not need this model to outlive
    // the question.
    auto services = services_;
    context.vpn->isAnyFirewallEnabled([services, setEnabled](bool firewallOn) {
        if (setEnabled) setEnabled(true);
        if (firewallOn) {
            services.alert()->showCancelConnection();
            return;
        }
        services.context.vpn->cancel();
        if (services.context.appManager) services.context.appManager->lastVPNStateConnected = false;
    });
}

}  // namespace qox::dashboard
