#pragma once

#include "platform/error.h"
#include "platform/notification_center.h"
#include "platform/semaphore.h"
#include "platform/serial_queue.h"
#include "platform/workspace.h"
#include "ui/kit/alert.h"
#include "ui/launch/launch_engine.h"
#include "ui/launch/launch_records.h"
#include "ui/launch/manual_update_check.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::app {

// Runs the core set-up of the outside services (reachability, analytics, the VPN SDK) once at
// start and again at every "FetchNotifications", and carries the four status-menu actions.
class StatusMenuOptionsHandler {
  public:
    static constexpr const char* kFetchNotifications = "FetchNotifications";
    static constexpr const char* kQueueLabel = "StatusHandler.serial.queue";

    using UpdateCheck = launch::ManualUpdateCheck::UpdateCheck;

    struct Services {
        std::function<void()> startReachability;
        std::function<void()> initializeAnalytics;
        std::shared_ptr<launch::LaunchEngine> engine;
        // The menu actions.
        kit::AlertContext alerts;
        UpdateCheck checkForUpdate;
        // The checking sheet's accessory with its message (the widget layer's UpdateView).
        launch::ManualUpdateCheck::UpdateViewFactory updateView;
        std::shared_ptr<core::PreservedPreferences> preference;  // marks a check as asked for
        std::function<std::string()> supportAnswersUrl;          // decorated with the app's items
        std::function<std::string()> websiteLightUrl;
        // Brings the window up on the support tab, on its FAQ or its ticket section; false
        // when there is no such tab to show (signed out), and the page opens in the browser.
        std::function<bool(bool faq)> showSupportTab;
        std::shared_ptr<platform::Workspace> workspace;
        std::function<void()> logout;
        platform::NotificationCenter* center = nullptr;  // none: the default one
    };

    // Runs the core set-up once, then observes "FetchNotifications".
    explicit StatusMenuOptionsHandler(Services services);

    StatusMenuOptionsHandler(const StatusMenuOptionsHandler&) = delete;
    StatusMenuOptionsHandler& operator=(const StatusMenuOptionsHandler&) = delete;

    // Returns when the set-up has run. Must not be called from the handler's own queue.
    void setupCoreClass();

    // The manual update check, the same routine as the settings pages'.
    void checkForUpdate();
    void contactSupport();
    void showFaq();
    void logout();

  private:
    void coreSetUp();
    Services services_;
    launch::ManualUpdateCheck updateCheck_;
    platform::SerialQueue serialQueue_;
    platform::Semaphore semaphore_{0};
    platform::NotificationCenter::ScopedObserver fetchObserver_;
};

}  // namespace qox::app
