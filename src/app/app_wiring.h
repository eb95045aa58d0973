#pragma once

#include "app/app_delegate.h"
#include "app/app_graph.h"
#include "app/dashboard_wiring.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "app/status_menu_options_handler.h"
#include "platform/notification_center.h"
#include "platform/qt/logind_power_assertion.h"
#include "platform/qt/scheme_handler.h"
#include "platform/qt/single_instance_channel.h"
#include "ui/settings/sleep_assertion.h"
#include "ui/settings/update_model.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace qox::app {

// The running application: the core set-up, the delegate, the scenes and the main window,
// wired over the default object graph.
class AppWiring {
  public:
    // What the desktop decides for the application's life.
    struct Desktop {
        // Whether the desktop shows tray icons (`QSystemTrayIcon::isSystemTrayAvailable()`):
        // only then does closing the window leave the app running behind its tray.
        std::function<bool()> trayAvailable;
        // Ends the event loop once a quit is allowed (`QApplication::quit()`).
        std::function<void()> endEventLoop;
    };

    // `window`: one already on screen with the splash (makeSplashWindow()); else one is made.
    AppWiring(std::shared_ptr<AppGraph> graph, Desktop desktop,
              std::unique_ptr<MainWindow> window = nullptr);
    ~AppWiring();

    // Runs once the first frame is on screen: the executable claims its running-instance name
    // there (the launcher and a relaunch look for it); processes that only play the app do not.
    void setInstanceClaim(std::function<void()> claim) { instanceClaim_ = std::move(claim); }

    AppGraph& graph() const { return *graph_; }
    // None until the core set-up has run.
    StatusMenuOptionsHandler* statusMenu() const { return statusMenu_.get(); }
    // None until the launch sequence has started.
    AppDelegate* delegate() const { return delegate_.get(); }
    MainWindow& window() const { return *window_; }

    // Shows the splash (or takes the one on screen); the launch sequence runs once the first
    // frame is painted and the event loop turns.
    void start();
    // A quit request: `ask` false for signals and the session ending. Quits when allowed.
    void requestQuit(bool ask);
    // A termination signal: always ends the app. Open alerts are closed (answered as
    // aborted), a running tunnel is given its usual wind-down, and a later signal while it
    // winds down ends the app at once.
    void terminate();
    // The sign-out of every entry.
    void logout();
    // What the manual update check runs on: the tray's, the About page's and the application
    // settings page's check is launch::ManualUpdateCheck(updateCheckServices()).runUpdateCheck().
    launch::ManualUpdateCheck::Services updateCheckServices() const;
    // The application's one update routine: the update window and the application settings
    // page show the same offer and download. Made at first use.
    std::shared_ptr<settings::UpdateModel> updateModel();
    // Takes the sign-in redirects of later starts, and the one this start was given.
    void receiveSignInRedirects(
        const std::vector<std::string>& arguments,
        const std::string& socketPath = platform::SingleInstanceChannel::defaultSocketPath());

  private:
    void registerScenes();
    void registerAccountScenes();
    void registerUpdateScene();
    // The core set-up, then the launch sequence; once.
    void launch();
    // Hands the heap that start-up or a sign-in freed back to the system once the screen it
    // built has settled; each call moves that moment later.
    void settleMemory();

    void installShortcuts();
    // This executable's entry as the handler of the browser's sign-in answers.
    static platform::SchemeHandler::Options schemeHandlerOptions();

    std::shared_ptr<AppGraph> graph_;
    Desktop desktop_;
    std::function<void()> instanceClaim_;
    std::unique_ptr<StatusMenuOptionsHandler> statusMenu_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<MainWindow> window_;
    // The prevent-sleep lock outlives the settings page that takes it; released at quit.
    std::shared_ptr<settings::SleepAssertion> sleepAssertion_ =
        std::make_shared<settings::SleepAssertion>(
            std::make_shared<platform::LogindPowerAssertion>());
    std::unique_ptr<platform::SingleInstanceChannel> channel_;
    // One handler, so a sign-in asks only once the start's registration has ended.
    platform::SchemeHandler schemeHandler_{schemeHandlerOptions()};
    std::shared_ptr<settings::UpdateModel> updateModel_;
    platform::NotificationCenter::ScopedObserver languageObserver_;
    bool quitting_ = false;
    bool terminating_ = false;
    bool launched_ = false;
    QTimer* settleTimer_ = nullptr;
};

}  // namespace qox::app
