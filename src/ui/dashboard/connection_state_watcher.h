#pragma once

#include "platform/observable.h"
#include "ui/dashboard/dashboard_services.h"

#include <nlohmann/json.hpp>

namespace qox::dashboard {

// The dashboard content area's rules: which tab shows (0 the connect screen, 1 the
// troubleshooting page) and the desktop notifications on connect and disconnect.
class ConnectionStateWatcher {
  public:
    static constexpr const char* kNotificationTitle = "QoxVPN";

    // A troubleshooting request's contents, handed to the troubleshooting page.
    struct TroubleshootRequest {
        std::optional<nlohmann::json> utcProperties;
        std::shared_ptr<const core::AppError> error;
    };

    explicit ConnectionStateWatcher(DashboardServices services) : services_(std::move(services)) {}

    platform::Observable<int> selectedTab{0};
    // Runs before tab 1 shows for a request.
    std::function<void(const TroubleshootRequest&)> onTroubleshootRequest;

    void engineStateDidChanged(const std::any& object);
    void troubleShootRequested(const std::any& object);
    void troubleShootDismissRequested();
    void passwordChanged(const std::any& object);

  private:
    void notify(const std::string& key);
    DashboardServices services_;
};

}  // namespace qox::dashboard
