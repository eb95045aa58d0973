#pragma once

#include "platform/observable.h"
#include "ui/dashboard/dashboard_recent_model.h"

namespace qox::dashboard {

// The recent-location tile: the account's latest location, connected to with one click; a
// dedicated IP first checks its protocol and whether another session holds it.
class DashboardRecentTile {
  public:
    struct Hooks {
        std::function<void(const std::string& ip,
                           std::function<void(Result<std::optional<bool>>)> completion)>
            checkDedicatedIPStatus;
        std::function<void(std::function<void(Status)> completion)> killSession;
    };

    DashboardRecentTile(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                        Hooks hooks);

    platform::Observable<std::optional<catalogue::Server>> recent;
    // The flag's image name: the lower-case code, "" for none.
    std::string flagName() const;

    void updateRecent();
    void preferencesCleared() { updateRecent(); }
    void recentClicked();

  private:
    void checkStatus();
    void connectCurrent();

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    Hooks hooks_;
    DashboardRecentModel model_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::dashboard
