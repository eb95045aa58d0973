#pragma once

#include "account/authentication_outcomes.h"
#include "ui/dashboard/dashboard_services.h"
#include "ui/kit/app_main_tab.h"

#include <functional>
#include <optional>
#include <string>

namespace qox::dashboard {

using Tab = kit::AppMainViewController::Tab;

// Opens a page of the main screen (the object: its `Tab`).
inline constexpr const char* kOpenViewController = "OpenViewController";

// The tab for a raw value (a page index, a button tag); none outside 0...9.
std::optional<Tab> tabFromRawValue(long value);
// The tab a notification carries; none for another object.
std::optional<Tab> tabFromObject(const std::any& object);

// The main view's rules: the status item's life, the landing tab after sign-in, the e-mail
// migration check, the extension activations and the side menu's width.
class AppMainModel {
  public:
    static constexpr double kMenuWidth = 140;

    struct Hooks {
        std::function<void(Tab)> selectTab;
        std::function<void()> makeStatusMenuIfNeeded;
        std::function<void()> dropStatusMenu;
        std::function<void(const std::string& bundleId)> activateExtension;
        std::string packetTunnelIdentifier;
        std::string wireguardPacketTunnelIdentifier;
        std::function<void(const std::string& username,
                           std::function<void(account::PasswordCheckOutcome)>)>
            requestVPNPassword;
        std::function<void(std::function<void(account::EmailMigrationOutcome)>)> migrateToEmail;
        std::function<void()> showMigrationCompleteNotice;
        std::shared_ptr<core::EventTracker> authenticationTracker;
    };

    AppMainModel(DashboardServices services, Hooks hooks);

    void viewDidAppear();
    void loginChanged(const std::any& object);
    // A dashboard built after the sign-in it follows (a signed-out start builds it only then)
    // takes that sign-in from the user's state, as it missed the news.
    void catchUpWithSignIn();
    void engineStateDidChanged(const std::any& object);
    void checkEmailMigration();
    // The settings page to open with: the protocols (1) while an extension is not ready.
    static std::optional<int> preferencesSeguePage(const core::AppPreferences& preferences);
    // Exactly 140 is open and closes to 0; any other width opens to 140.
    static double menuWidthTarget(double current) { return current == kMenuWidth ? 0 : kMenuWidth; }

  private:
    void migrate();

    DashboardServices services_;
    Hooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::dashboard
