/*
 * Decides what the tray item shows and what its menu entries do. Engine events change the stored
 * icon name, while the menu is worked out from the current VPN status whenever it is asked for. A
 * chosen entry enters through trigger, which handles connecting, showing the window and quitting
 * here and hands the remaining application actions to runAppMenuAction. The window is reached only
 * through the showApplication and quitApplication hooks, which the owner sets after construction
 * and which may stay empty.
 */
#include "ui/dashboard/status_item_model.h"

#include "ui/dashboard/app_main_model.h"

#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/dashboard/status_menu_controller.h"

namespace qox::dashboard {

namespace {

constexpr const char* kConnectedIcon = "StatusMenuConnected";
constexpr const char* kConnectingIcon = "StatusMenuConnecting";
constexpr const char* kDisconnectedIcon = "StatusMenuDisconnected";
// The helper's "no network" code: the icon stays as it was.
constexpr std::int64_t kKeepIconCode = 5043;

}  // namespace

StatusItemModel::StatusItemModel(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate)
    : services_(std::move(services)), gate_(std::move(gate)) {
    // Reads the member, since the parameter has been moved from. A status other than connected or
    // connecting starts with the disconnected icon.
    const int status = services_.vpnStatus();
    iconName_ = status == kit::VpnControls::kConnected    ? kConnectedIcon
                : status == kit::VpnControls::kConnecting ? kConnectingIcon
                                                          : kDisconnectedIcon;
}

void StatusItemModel::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    // An object that does not decode to a state event leaves the icon unchanged.
    if (!event) return;
    using State = StateEvent::State;
    switch (event->state) {
        case State::Connected:
        // This state keeps the connected icon although browsing fails; only the states below
        // change it to connecting or disconnected.
        case State::UnableToBrowse:
            iconName_ = kConnectedIcon;
            break;
        case State::Connecting:
        case State::Redialing:
        // The connecting icon stands for every transition, including the one towards disconnected.
        case State::Disconnecting:
            iconName_ = kConnectingIcon;
            break;
        case State::UnableToConnect:
            // Leaves the switch before the icon is touched. A failure without error details, or
            // with another code, shows the disconnected icon.
            if (event->error && event->error->code == kKeepIconCode) break;
            iconName_ = kDisconnectedIcon;
            break;
        case State::Disconnected:
            iconName_ = kDisconnectedIcon;
            break;
    }
}

// The list is a snapshot: the first title depends on the status at the time of the call, so it has
// to be fetched again after a status change. The trailing true on two entries asks for a separator
// before them.
std::vector<StatusItemModel::MenuItem> StatusItemModel::menuItems() const {
    const int status = services_.vpnStatus();
    // Connecting counts as busy, so the entry offers to disconnect during an attempt. Keep this
    // test the same as the one in toggleConnect, or the title and the action will disagree.
    const bool busy =
        status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected;
    return {
        {services_.localized(busy ? "status.menu.disconnect" : "status.menu.connect"),
         MenuItem::Action::toggleConnect, ""},
        {services_.localized("status.menu.open.app"), MenuItem::Action::openApp, "Ctrl+O"},
        {services_.localized("status.menu.quit.app"), MenuItem::Action::quitApp, "Ctrl+Q"},
        {services_.localized("status.menu.check.update"), MenuItem::Action::checkForUpdate, "",
         true},
        {services_.localized("status.menu.support"), MenuItem::Action::contactSupport, ""},
        {services_.localized("status.menu.faq"), MenuItem::Action::showFaq, ""},
        {services_.localized("status.menu.about"), MenuItem::Action::showAbout, ""},
        {services_.localized("status.menu.logout"), MenuItem::Action::logout, "", true},
    };
}

// The hooks are tested before each call because calling an empty std::function throws.
void StatusItemModel::trigger(MenuItem::Action action) {
    switch (action) {
        case MenuItem::Action::toggleConnect:
            toggleConnect();
            break;
        case MenuItem::Action::openApp:
            if (showApplication) showApplication();
            break;
        case MenuItem::Action::quitApp:
            // The window is shown before the quit hook runs. With no quit hook set, the entry just
            // shows the window.
            if (showApplication) showApplication();
            if (quitApplication) quitApplication();
            break;
        case MenuItem::Action::showAbout:
            // The about page is the last of the main screen's pages; no tab names it.
            services_.center().post(kOpenViewController,
                                    std::any(kit::AppMainViewController::Tab::About));
            if (showApplication) showApplication();
            break;
        case MenuItem::Action::checkForUpdate:
        case MenuItem::Action::contactSupport:
        case MenuItem::Action::showFaq:
        case MenuItem::Action::logout:
            runAppMenuAction(action);
            break;
    }
}

// Without application menu actions the choice is logged and dropped, before the window is brought
// up.
void StatusItemModel::runAppMenuAction(MenuItem::Action action) {
    const auto& menu = services_.appMenu;
    if (!menu) {
        platform::Log::line("StatusMenu", "no application menu actions");
        return;
    }
    // The update check and the sign-out's question are sheets on the window: it shows first.
    if (action == MenuItem::Action::checkForUpdate || action == MenuItem::Action::logout) {
        if (showApplication) showApplication();
    }
    switch (action) {
        case MenuItem::Action::checkForUpdate:
            menu->checkForUpdate();
            break;
        case MenuItem::Action::contactSupport:
            menu->contactSupport();
            break;
        case MenuItem::Action::showFaq:
            menu->showFaq();
            break;
        case MenuItem::Action::logout:
            menu->logout();
            break;
        // The other actions are handled in trigger and do not reach this method from there.
        default:
            break;
    }
}

// Starts or stops the connection through a controller that lives only for this call, so the
// callback given to it must not depend on the controller or on this model.
void StatusItemModel::toggleConnect() {
    StatusMenuController controller(services_, gate_);
    const int status = services_.vpnStatus();
    const bool busy =
        status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected;
    // The gate is asked only when a connection would start. While busy the test stops at its first
    // half, so disconnecting or cancelling is not held up by the gate.
    if (!busy && !controller.canUserConnect()) {
        // The gate's alert sits on the first window, which may be hidden behind the tray.
        if (showApplication) showApplication();
        return;
    }
    controller.toggleConnection(
        [services = services_, origin = refusalOrigin()](const std::optional<Error>& error) {
            if (!error) return;
            // Only the code is carried over to the main queue; the error is a reference that need
            // not outlive this callback.
            const long code = error->code;
            // The engine may answer on the SDK's thread; alerts belong on the main one.
            platform::MainQueue::async([services, origin, code] {
                LocationConnector(services).showRefusal(code, catalogue::Server(), origin);
            });
        });
}

// Takes the connect button's origin and changes both screens to the top bar. The hook is copied as
// it is now, so setting showApplication later does not affect a refusal already on its way.
ConnectOrigin StatusItemModel::refusalOrigin() const {
    ConnectOrigin origin = ConnectButtonModel::origin();
    origin.screen = core::SelectedInterfaceScreen::Topbar;
    origin.dedicatedScreen = core::SelectedInterfaceScreen::Topbar;
    origin.beforeAlert = showApplication;
    return origin;
}

}  // namespace qox::dashboard
