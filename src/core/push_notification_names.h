#pragma once

#include <string_view>

namespace qox::core {

// Push-notification actions the main window observes on the default notification center.
// Nothing posts them yet; the names are fixed so a future sender and the observer agree.
inline constexpr std::string_view openScreenPushNotification = "OpenScreenPushNotification";
inline constexpr std::string_view openAppPushNotification = "OpenAppPushNotification";
inline constexpr std::string_view openMemberAreaPushNotification = "OpenMemberAreaPushNotification";
inline constexpr std::string_view openUrlPushNotification = "OpenUrlPushNotification";
inline constexpr std::string_view quickConnectPushNotification = "QuickConnectPushNotification";

}  // namespace qox::core
