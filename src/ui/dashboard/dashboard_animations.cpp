/*
 * Chooses the connect button's clip and restarts the waves behind it as the connection state
 * changes. Both classes take the state from two sources, events as they arrive and the status on
 * request, and lead them to the same play functions. Each keeps its own marker of the connecting
 * id, so an attempt reported through both sources starts its animation once, and one class using
 * up an id does not silence the other.
 */
#include "ui/dashboard/dashboard_animations.h"

namespace qox::dashboard {

namespace {

constexpr const char* kDisconnected = "disconnected";
constexpr const char* kConnectingStart = "connecting_start";
constexpr const char* kConnectingLoop = "connecting_loop";
constexpr const char* kConnectedLoop = "connected_loop";

std::optional<std::string> ongoingId(const DashboardServices& services) {
    const auto& preferences = services.context.appPreferences;
    // Without preferences there is no id, and the markers are asked about nullopt instead.
    return preferences ? preferences->onGoingConnectionId() : std::nullopt;
}

}  // namespace

ConnectButtonAnimator::ConnectButtonAnimator(DashboardServices services,
                                             std::shared_ptr<kit::ConnectGate> gate,
                                             AnimationPlayer& player)
    : services_(std::move(services)), gate_(std::move(gate)), player_(player), model_(services_) {}

int ConnectButtonAnimator::status() const {
    return services_.vpnStatus();
}

std::optional<std::string> ConnectButtonAnimator::currentConnectionId() const {
    return ongoingId(services_);
}

void ConnectButtonAnimator::viewDidLoad() {
    player_.play(kDisconnected, false, {});
}

void ConnectButtonAnimator::refreshAnimation() {
    // Any status other than connected or connecting gets the disconnected picture.
    const int now = status();
    if (now == kit::VpnControls::kConnected) {
        playConnected();
    } else if (now == kit::VpnControls::kConnecting) {
        playConnecting(currentConnectionId());
    } else {
        player_.play(kDisconnected, false, {});
    }
}

void ConnectButtonAnimator::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (!event) return;
    using State = StateEvent::State;
    switch (event->state) {
        case State::Connected:
            playConnected();
            break;
        case State::Connecting:
            playConnecting(currentConnectionId());
            break;
        case State::Disconnected:
        case State::UnableToConnect:
            player_.play(kDisconnected, false, {});
            break;
        // These states keep whatever clip is already playing.
        case State::Redialing:
        case State::Disconnecting:
        case State::UnableToBrowse:
            break;
    }
}

void ConnectButtonAnimator::playConnecting(const std::optional<std::string>& connectionId) {
    // A repeat for the same id must not throw a running loop back to its start clip.
    if (!playedConnectingForId_.markNew(connectionId)) return;
    std::weak_ptr<bool> alive = alive_;
    // If Connected arrives during the start clip, its play replaces this one and finished is
    // false, so the connecting loop cannot cover the connected clip. The weak pointer is checked
    // before player_ is used because the animator itself may be gone by then.
    player_.play(kConnectingStart, false, [this, alive](bool finished) {
        if (finished && alive.lock()) player_.play(kConnectingLoop, true, {});
    });
}

void ConnectButtonAnimator::playConnected() {
    player_.play(kConnectedLoop, false, {});
}

void ConnectButtonAnimator::connectButtonClicked() {
    if (services_.stopActiveTunnel(status())) return;
    // A missing gate refuses just as a closed one does.
    if (!gate_ || !gate_->canUserConnect()) return;
    model_.connectToOffered();
}

void WavesModel::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (event) showState(event->state, ongoingId(services_));
}

void WavesModel::refreshFromStatus() {
    const int now = services_.vpnStatus();
    showState(now == kit::VpnControls::kConnected    ? StateEvent::State::Connected
              : now == kit::VpnControls::kConnecting ? StateEvent::State::Connecting
                                                     : StateEvent::State::Disconnected,
              ongoingId(services_));
}

void WavesModel::showState(StateEvent::State state,
                           const std::optional<std::string>& connectionId) {
    using State = StateEvent::State;
    switch (state) {
        case State::Connecting:
            if (!playedConnectingForId_.markNew(connectionId)) return;
            // A new attempt restarts the waves like the states below.
            [[fallthrough]];
        case State::Connected:
        case State::Disconnected:
        case State::UnableToConnect:
            if (restart_) restart_();
            break;
        case State::Redialing:
        case State::Disconnecting:
        case State::UnableToBrowse:
            break;
    }
}

}  // namespace qox::dashboard
