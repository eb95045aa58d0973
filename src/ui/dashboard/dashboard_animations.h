#pragma once

#include "ui/dashboard/attempt_marker.h"
#include "ui/dashboard/connect_button_model.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::dashboard {

// Plays a named vector animation; `done` hears true after a single run ends, false when
// another play replaced it.
class AnimationPlayer {
  public:
    virtual ~AnimationPlayer() = default;
    virtual void play(const std::string& name, bool loop, std::function<void(bool)> done) = 0;
};

// The connect button: its picture per connection state and its click.
class ConnectButtonAnimator {
  public:
    ConnectButtonAnimator(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                          AnimationPlayer& player);

    // At load: the disconnected picture until the first state arrives.
    void viewDidLoad();
    void engineStateDidChanged(const std::any& object);
    // SDK ready and appearance settings: the picture for the SDK's status now.
    void refreshAnimation();
    // Cancels or disconnects without a check; otherwise the gate, then the first recent
    // location or the recommended one.
    void connectButtonClicked();

    void playConnecting(const std::optional<std::string>& connectionId);
    void playConnected();

  private:
    std::optional<std::string> currentConnectionId() const;
    int status() const;

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    AnimationPlayer& player_;
    ConnectButtonModel model_;
    AttemptMarker playedConnectingForId_;
    // Ends with the animator, so a start finishing afterwards hands over to nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The waves behind the button: looping, restarted on state changes (Connecting once per id).
class WavesModel {
  public:
    WavesModel(DashboardServices services, std::function<void()> restart)
        : services_(std::move(services)), restart_(std::move(restart)) {}

    void engineStateDidChanged(const std::any& object);
    void refreshFromStatus();
    void showState(StateEvent::State state, const std::optional<std::string>& connectionId);

  private:
    DashboardServices services_;
    std::function<void()> restart_;
    AttemptMarker playedConnectingForId_;
};

}  // namespace qox::dashboard
