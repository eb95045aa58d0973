#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qox::core {

// An in-app notification as the store keeps it (entity "AppNotification"). The application
// itself never writes these; the main window reads them.
struct AppNotification {
    static constexpr const char* kEntityName = "AppNotification";
    using Date = std::chrono::system_clock::time_point;

    double appVersionFrom = 0;
    double appVersionTo = 0;
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> category;
    std::optional<std::string> type;
    std::optional<Date> createdAt;
    std::optional<std::string> ctaPrimaryAction;
    std::optional<std::string> ctaPrimaryTitle;
    std::optional<std::string> ctaPrimaryValue;
    std::optional<std::string> ctaSecondaryTitle;
    std::optional<std::string> ctaSecondaryAction;
    std::optional<std::string> ctaSecondaryValue;
    std::optional<std::string> icon;
    bool closed = false;
    bool seen = false;
    bool clicked = false;
    std::optional<std::string> username;

    bool operator==(const AppNotification&) const = default;
};

}  // namespace qox::core
