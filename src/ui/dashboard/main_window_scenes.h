#pragma once

#include "ui/dashboard/app_main_model.h"
#include "ui/dashboard/connection_detail_model.h"
#include "ui/dashboard/connection_location_panel.h"
#include "ui/dashboard/dashboard_recent_tile.h"
#include "ui/dashboard/notifications_controller.h"

namespace qox::dashboard {

// What the main window's scenes need beyond the dashboard's services.
struct MainWindowServices {
    DashboardServices dashboard;
    std::shared_ptr<kit::ConnectGate> gate;
    ConnectionDetailModel::Request portForwarding;
    ConnectionDetailModel::ShowAddonDialog showAddonDialog;
    GetConnectedInfo getConnectedInfo;
    ConnectionLocationPanel::ConnectedDate connectedDate;
    DashboardRecentTile::Hooks recentHooks;
    NotificationsController::Fetch fetchNotifications;
    NotificationsActions::Hooks notificationHooks;
    // The account parts of the main view's hooks (the view fills the rest).
    AppMainModel::Hooks accountHooks;
    std::string versionString;
};

// The connect screen's regular tab with the main window's scenes on it.
QWidget* makeDashboardHome(const MainWindowServices& services, QWidget* parent);

// Puts "AppMainViewController", the connect screen with its scenes, the notification centre,
// the menu's page list and the about page into the kit's scene registry ("Main"), and the centre's
// transformers into the kit's transformer registry.
void registerMainWindowScenes(MainWindowServices services);

// The applications folders of this session for `name`, user's first.
std::vector<std::string> sessionDesktopFiles(const std::string& name);

}  // namespace qox::dashboard
