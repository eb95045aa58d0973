#pragma once

#include "ui/dashboard/location_connector.h"

#include <any>
#include <functional>
#include <optional>
#include <string>

namespace qox::dashboard {

// The notification centre's model: member-area links and the quick connect its push actions
// ask for. Refusals show the connect button's alerts, as every dashboard connect does.
class NotificationsListModel {
  public:
    explicit NotificationsListModel(DashboardServices services);

    // "/applinks/autologin" with the member-area items and "redirect_to" last; none when the
    // target is not a path of the site.
    std::optional<std::string> memberAreaURL(const std::string& redirectTo) const;
    // Cancels an attempt, ends a connection, or connects to the recommended location.
    void quickConnect();
    void connectToRecommendedLocation();
    void connect(const catalogue::Server& to, core::SelectedInterface interface);
    static ConnectOrigin origin(core::SelectedInterface interface);

  private:
    DashboardServices services_;
    LocationConnector connector_;
};

// The centre's answers to the five push actions. Every object is outside input: a missing or
// non-text object, or a text not in the action's narrow form, opens nothing.
class NotificationsActions {
  public:
    struct Hooks {
        // Whether a file exists (the applications folders are searched for a .desktop file).
        std::function<bool(const std::string& path)> fileExists;
        // The application folders' candidates for a name, user's first.
        std::function<std::vector<std::string>(const std::string& name)> desktopFiles;
        // The settings window ("seguePreferences").
        std::function<void()> openPreferences;
    };

    NotificationsActions(DashboardServices services, Hooks hooks);

    void openURL(const std::any& object);
    void openApp(const std::any& object);
    void openScreen(const std::any& object);
    void openMemberArea(const std::any& object);
    void quickConnect();
    // On appearance: the centre's view event with the unread count.
    void viewWillAppear();
    // Posts what a row's button names: `action` one of the fixed texts, `value` the object.
    void performCallToAction(const std::optional<std::string>& action,
                             const std::optional<std::string>& value);

    static constexpr const char* kGio = "/usr/bin/gio";

  private:
    DashboardServices services_;
    Hooks hooks_;
    NotificationsListModel model_;
};

}  // namespace qox::dashboard
