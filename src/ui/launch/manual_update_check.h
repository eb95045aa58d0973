#pragma once

#include "core/preserved_preferences.h"
#include "platform/error.h"
#include "ui/kit/alert.h"
#include "ui/launch/launch_engine.h"
#include "ui/launch/launch_records.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::launch {

// The update check a user asks for: the tray's, the About page's and the application settings
// page's are this one routine. A found update is shown by the initial screen, which the check's
// announcement reaches; this routine only handles the sheet and failures.
class ManualUpdateCheck {
  public:
    // Sends the check; `completion` runs on the main queue with the reply or the failure.
    using UpdateCheck = std::function<void(
        bool silent, std::function<void(Result<CheckUpdateVersionModel>)> completion)>;
    // The checking sheet's accessory with its message (the widget layer's UpdateView).
    using UpdateViewFactory = std::function<kit::AlertAccessory(const std::string& message)>;

    struct Services {
        std::shared_ptr<LaunchEngine> engine;
        kit::AlertContext alerts;
        UpdateCheck checkForUpdate;
        UpdateViewFactory updateView;
        // Marks the check as asked for, so its result opens the update tab even with
        // automatic checks off.
        std::shared_ptr<core::PreservedPreferences> preference;
    };

    explicit ManualUpdateCheck(Services services);

    // Busy VPN: the disconnect-first alert, nothing sent. Otherwise the checking sheet and the
    // check; a failure closes the sheet and says what failed (never "up to date").
    void runUpdateCheck();

  private:
    std::string localized(const std::string& key) const;
    Services services_;
};

}  // namespace qox::launch
