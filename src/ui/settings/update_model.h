#pragma once

#include "core/event_tracker.h"
#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "platform/default_applications.h"
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "platform/workspace.h"
#include "ui/kit/alert.h"
#include "ui/launch/launch_engine.h"
#include "ui/settings/update_downloads.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::settings {

// The update window's state and actions: the offer, the download with its remaining time, the
// signature check, and the hand-over of the verified package to the desktop.
class UpdateModel : public std::enable_shared_from_this<UpdateModel> {
  public:
    static constexpr const char* kRemindMeLaterClicked = "RemindMeLaterClicked";
    static constexpr const char* kReachabilityChanged = "NetworkReachabilityChangedNotification";

    struct Services {
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<launch::LaunchEngine> engine;
        std::shared_ptr<UpdateDownloads> downloads;
        std::shared_ptr<PackageVerifier> verifier;
        // The verified package goes only to the application the desktop names for its type.
        std::shared_ptr<platform::DefaultApplications> applications;
        std::shared_ptr<platform::Workspace> workspace;  // opens the package's folder
        kit::AlertContext alerts;
        std::function<void()> quit;  // the application's orderly quit
        std::string runningVersion;
        std::string defaultReleaseNote;                  // the service's home page
        platform::NotificationCenter* center = nullptr;  // none: the default one
    };

    static std::shared_ptr<UpdateModel> create(Services services);
    // A download still running when the window goes is cancelled.
    ~UpdateModel();

    platform::Observable<bool> forceUpdate{false};
    platform::Observable<double> downloadProgress{0.0};
    platform::Observable<bool> downloading{false};
    platform::Observable<bool> verifying{false};
    platform::Observable<std::string> timeRemaining;
    platform::Observable<std::string> availableVersion{"1.0.0"};
    platform::Observable<std::string> releaseNote;
    std::string downloadUrl;  // as reported; the package always comes from its endpoint
    std::optional<std::string> requestId() const { return requestId_; }

    // The notes' address when it is http(s) with a host; none shows a blank page.
    static std::optional<std::string> releaseNotesAddress(const std::string& text);
    // "∞" for an infinite estimate; none for not-a-number (the text stays as it was); else
    // minutes and seconds, leading zero units dropped, in the texts' language.
    static std::optional<std::string> remainingText(double seconds,
                                                    const core::Localizer& localizer);

    void viewWillAppear();
    void installUpdate();
    void cancelDownload();
    void remindMeLater();
    void quitClicked();
    void networkReachablityChanged(const std::any& object);
    // The app quits: a download still running (after "Remind me later") ends with it.
    void applicationWillTerminate();

  private:
    explicit UpdateModel(Services services);
    void observe();
    std::string localized(const std::string& key) const;
    nlohmann::json eventProperties(const char* forcedName) const;
    void progressed(double fraction, double secondsLeft);
    void packageArrived(Result<std::string> file);
    void signatureArrived(const std::string& package, Result<std::string> file);
    void verified(const std::string& package, PackageVerifier::Outcome outcome);
    // The package or its signature could not be fetched; Install may be pressed again.
    void sayDownloadFailed();
    void refuse(const std::string& package, const std::string& reason);
    void handOver(const std::string& package);
    void handedOver(const std::string& package, bool started);
    void finishDownload();

    Services services_;
    std::optional<std::string> requestId_;
    std::optional<std::string> runningId_;  // the download, then its signature, while they run
    bool deferred_ = false;
    // A package verified after "Remind me later": the next Install checks it again and opens it.
    std::optional<std::string> readyPackage_;
    std::string readySignature_;
    platform::NotificationCenter::ScopedObserver reachability_;
};

}  // namespace qox::settings
