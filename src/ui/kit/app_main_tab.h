#pragma once

#include <cstdint>

namespace qox::kit {

// The main window's tabs; "AppShowController" carries one as its object.
struct AppMainViewController {
    enum class Tab : std::uint8_t {
        Dashboard,
        Locations,
        Notifications,
        Support1,
        Profile,
        ReferFriend,
        SetupOtherDevices,
        Prefences,
        Tabs,
        About,
    };
    static constexpr const char* kAppShowController = "AppShowController";
    // The settings page's protocols panel slides into view.
    static constexpr const char* kOpenProtocolsViewController = "openProtocolsViewController";
};

}  // namespace qox::kit
