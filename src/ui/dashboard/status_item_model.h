#pragma once

#include "ui/dashboard/connect_button_model.h"
#include "ui/kit/connect_gate.h"

#include <string>
#include <vector>

namespace qox::dashboard {

// The tray item's rules: its icon per connection state and its menu: connect, open and quit,
// then the application menu's update check, support, FAQ, about page and sign-out.
class StatusItemModel {
  public:
    struct MenuItem {
        enum class Action {
            toggleConnect,
            openApp,
            quitApp,
            checkForUpdate,
            contactSupport,
            showFaq,
            showAbout,
            logout
        };
        std::string title;
        Action action = Action::toggleConnect;
        std::string shortcut;  // "Ctrl+O", "Ctrl+Q" or none
        bool separatorBefore = false;
    };

    StatusItemModel(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate);

    // The icon name: starts from the SDK's status rather than "disconnected" whatever it is.
    const std::string& iconName() const { return iconName_; }
    void engineStateDidChanged(const std::any& object);
    std::vector<MenuItem> menuItems() const;

    // Connecting: cancel; connected: disconnect; otherwise the gate, then the one-click
    // toggle's smart connection. Its account refusals show their alert after
    // `showApplication` (the window first).
    void toggleConnect();
    std::function<void()> showApplication;
    std::function<void()> quitApplication;
    void trigger(MenuItem::Action action);

  private:
    ConnectOrigin refusalOrigin() const;
    void runAppMenuAction(MenuItem::Action action);

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    std::string iconName_;
};

}  // namespace qox::dashboard
