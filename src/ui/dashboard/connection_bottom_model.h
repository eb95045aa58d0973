#pragma once

#include "ui/dashboard/attempt_marker.h"
#include "ui/dashboard/dashboard_services.h"

#include <functional>
#include <optional>
#include <string>

namespace qox::dashboard {

// The scene under the connect button, by connection state.
class ConnectionBottomModel {
  public:
    enum class SegueComponents { segueDashboardFirst, Recent, Cancel, None };
    static std::string rawValue(SegueComponents component);
    static std::optional<SegueComponents> fromRawValue(const std::string& text);

    // What the view does for the model: whether a scene shows, dismiss it (the view calls
    // showComponentForCurrentState() when that ends), show one (None: empty the area).
    struct Host {
        std::function<bool()> presentsScene;
        std::function<void()> dismissScene;
        std::function<void(SegueComponents)> performSegue;
    };

    ConnectionBottomModel(DashboardServices services, Host host)
        : services_(std::move(services)), host_(std::move(host)) {}

    void viewDidLoad();
    void engineStateDidChanged(const std::any& object);
    void engineInitalized();
    void preferencesCleared() { perform(SegueComponents::segueDashboardFirst); }
    void showComponentForCurrentState();

    SegueComponents componentFor(StateEvent::State state) const;
    void perform(SegueComponents component);
    SegueComponents segueToPerform() const { return segueToPerform_; }

  private:
    StateEvent::State liveState() const;

    DashboardServices services_;
    Host host_;
    SegueComponents segueToPerform_ = SegueComponents::segueDashboardFirst;
    AttemptMarker cancelReceivedForID_;
};

// The cancel scene's button: asks for confirmation while a kill-switch firewall is on.
class DashboardCancelModel {
  public:
    explicit DashboardCancelModel(DashboardServices services) : services_(std::move(services)) {}
    // `setEnabled` greys the button until the firewall question is answered.
    void cancelConnectionClicked(const std::function<void(bool enabled)>& setEnabled);

  private:
    DashboardServices services_;
};

}  // namespace qox::dashboard
