#pragma once

#include "ui/dashboard/app_main_model.h"

#include <array>

namespace qox::dashboard {

// The main screen's pages by name and icon, in the side bar's order. The side bar shows them
// all; the menu page lists every one but itself.
struct TabEntry {
    Tab tab;
    const char* title;
    const char* icon;
    const char* selectedIcon;
    bool drawsSelection = true;
};

// The notification centre's entry is ours: without it that page could not be reached.
inline constexpr std::array<TabEntry, 9> kTabEntries{{
    {Tab::Dashboard, "tabs.home", "ic_hometab", "ic_home_selected"},
    {Tab::Locations, "tabs.locations", "ic_locationtab", "ic_locations_selected"},
    {Tab::Notifications, "tabs.notifications", "ic_notificationstab", "ic_notifications_selected"},
    {Tab::Support1, "tabs.support", "ic_supporttab", "ic_support_selected"},
    {Tab::Profile, "tabs.profile", "ic_profiletab", "ic_profile_selected"},
    {Tab::ReferFriend, "tabs.refer", "ic_refertab", "ic_refertab", false},
    {Tab::SetupOtherDevices, "tabs.devices", "ic_devicestab", "ic_devices_selected"},
    {Tab::Prefences, "tabs.settings", "ic_settingstab", "ic_settings_selected"},
    {Tab::Tabs, "tabs.menu", "ic_menutab", "ic_menutab", false},
}};

}  // namespace qox::dashboard
