#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/notification_center.h"
#include "platform/timer_scheduler.h"
#include "ui/kit/alert.h"
#include "ui/settings/protocol_alert_config.h"
#include "ui/settings/system_extension_status.h"
#include "ui/settings/system_reboot.h"
#include "ui/settings/vpn_sdk_calls.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::settings {

using VPNProtocol = core::PreservedPreferences::VPNProtocol;

// The page that shows the model.
class ProtocolsModelDelegate {
  public:
    virtual ~ProtocolsModelDelegate() = default;
    // The protocol the page must show now: the newly stored one or the stored one again.
    virtual void selectedProtocolChanged(VPNProtocol protocol) = 0;
    // The window the reconnect question goes on; none while the page is in no window.
    virtual const void* sheetWindow() const = 0;
};

// How the reconnect question ended. NotAsked covers every case where no sheet was answered
// (no last connection, the dedicated-IP warning instead, the automatic choice unchanged, no
// window, a sheet closed from outside): nothing was stored.
enum class ReconnectAnswer { Yes, No, NotAsked };

// What the extension button does.
enum class ExtensionAction { None, Install, Approve, Reboot, ContactSupport };

// The extension box for the combined status.
struct ExtensionBox {
    bool installed = false;
    std::string messageKey;
    std::vector<std::string> messageArguments;  // fill the message's "%@" in order
    std::string buttonKey;
    ExtensionAction action = ExtensionAction::None;
    bool operator==(const ExtensionBox&) const = default;
};

// The rules of a protocol change: while connected the user is asked whether to reconnect, a
// dedicated IP refuses IPSec and WireGuard, and the two extension statuses fold into one.
// Every decision reads the stores again; nothing is kept between calls.
class ProtocolsModel : public std::enable_shared_from_this<ProtocolsModel> {
  public:
    static constexpr std::chrono::milliseconds kQuestionDelay{100};
    static constexpr std::chrono::milliseconds kReconnectDelay{200};
    static constexpr int kManualBoxOpen = 120;
    static constexpr int kManualBoxClosed = 55;
    static constexpr int kFallbackBoxOpen = 77;
    static constexpr int kFallbackBoxClosed = 0;

    struct Services {
        std::shared_ptr<core::PreservedPreferences> preservedPreference;
        std::shared_ptr<core::AppPreferences> appPreferences;
        std::shared_ptr<VpnSdkCalls> vpn;
        std::shared_ptr<catalogue::EngineDataFetcher> catalogue;  // country and city dials
        std::shared_ptr<catalogue::EngineFacade> engine;          // dedicated-IP dials
        std::shared_ptr<core::EventTracker> eventTracker;
        // Presenter, localizer, workspace, links and query items of the sheets and the page.
        kit::AlertContext alerts;
        std::shared_ptr<platform::TimerScheduler> timers;
        std::shared_ptr<SystemReboot> reboot;
    };

    static std::shared_ptr<ProtocolsModel> create(Services services);
    explicit ProtocolsModel(Services services);

    // The page, while it exists; it clears itself when it goes.
    void setDelegate(ProtocolsModelDelegate* delegate) { delegate_ = delegate; }

    // Stores at once, or while connected with another protocol asks first (after 0.1 s).
    // The delegate always learns what to show, also when the question is never asked.
    void selectProtocol(VPNProtocol protocol);
    // Asks whether to reconnect with `protocol`; on yes reconnects 0.2 s later.
    void confirmProtocolChange(VPNProtocol protocol,
                               std::function<void(ReconnectAnswer)> completion);

    // The radios and the fallback switch. `show` learns the value the page must show.
    void chooseAutomatic(std::function<void(bool automatic)> show);
    void chooseManual(std::function<void(bool automatic)> show);
    void changeFallback(bool on, std::function<void(bool on)> show);

    SystemExtensionStatus systemExtensionStatus() const;
    ExtensionBox extensionBox() const;
    void trackExtensionSupportClick(const std::string& extensionType,
                                    core::EventTracker& eventTracker) const;
    // The extension button's work for install, reboot (asked first) and support.
    void runExtensionAction(ExtensionAction action);
    // The sheet the approval action shows.
    static ProtocolAlertConfig installationStepsConfig(const core::Localizer& localizer);

    static int manualBoxHeight(bool automatic);
    static int fallbackBoxHeight(bool automatic);
    // The drop-down's protocols, in order; TCP has no entry.
    static const std::vector<VPNProtocol>& offeredProtocols();

    core::PreservedPreferences& preferences() const { return *services_.preservedPreference; }

  private:
    void showStored();
    void reconnect(const catalogue::LastConnection& record);
    void reconnectFailed(const std::optional<Error>& error);
    void openSupportPage();
    void after(std::chrono::milliseconds delay, std::function<void(ProtocolsModel&)> task);
    void track(core::EventTracker::Event event, const nlohmann::json& properties) const;

    Services services_;
    ProtocolsModelDelegate* delegate_ = nullptr;
};

}  // namespace qox::settings
