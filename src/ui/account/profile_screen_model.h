#pragma once

#include "account/profile_model.h"
#include "core/preserved_preferences.h"
#include "platform/observable.h"
#include "platform/timer_scheduler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::ui::account {

// The profile tab's state: the account's fields from a fresh profile request at every
// appearance, the flags of the add-on section and the member-area button, and the sign-out.
class ProfileScreenModel : public std::enable_shared_from_this<ProfileScreenModel> {
  public:
    static constexpr const char* kPlaceholder = "---";

    struct Dependencies {
        std::shared_ptr<qox::account::ProfileModel> model;
        std::shared_ptr<core::PreservedPreferences> preservedPreferences;
        // The application's sign-out service.
        std::function<void()> signOut;
        // Opens the member area in the browser; none: the screen has no member-area button.
        std::function<void()> openMemberArea;
        // Times the "copied" note of the user name; none: the screen lends its own.
        std::shared_ptr<platform::TimerScheduler> timers;
    };

    static constexpr std::chrono::milliseconds kUsernameCopiedStay{2000};

    static std::shared_ptr<ProfileScreenModel> create(Dependencies dependencies);

    platform::Observable<std::string> email{kPlaceholder};
    platform::Observable<std::optional<std::string>> username{std::string(kPlaceholder)};
    platform::Observable<std::string> subscriptionType{kPlaceholder};
    platform::Observable<std::string> subscriptionStatus{kPlaceholder};
    platform::Observable<std::string> expiry{kPlaceholder};
    platform::Observable<std::string> billingCycle{kPlaceholder};
    platform::Observable<bool> expired{false};
    platform::Observable<bool> loadingProfile{false};
    platform::Observable<bool> hideQoxVPNAddon{false};
    platform::Observable<bool> showAddonsSection{false};
    platform::Observable<bool> hideMemberAreaButton{false};
    platform::Observable<int> vpnAccountCount{0};
    // Bound by the screen, but no reply sets them: the account sheet is reached from the
    // alerts, and the add-ons arrive through the user record, not the table.
    platform::Observable<bool> activeDedicatedAddons{false};
    platform::Observable<bool> hideGetPortForwardingButton{false};
    platform::Observable<bool> hideAddonsTableView{false};
    platform::Observable<bool> shouldShowSwitchUserButton{false};
    platform::Observable<std::vector<api::ActiveAddon>> activeAddonsContent;
    platform::Observable<bool> showUsernameCopiedLabel{false};
    platform::Observable<std::optional<std::string>> expiryReason;
    platform::Observable<std::optional<std::string>> gracePeriodMessage;
    platform::Observable<std::optional<std::string>> subscriptionStatusMessage;

    // Every appearance: placeholders, then a fresh request.
    void appear();
    // A change of VPN account: a fresh request without the placeholders.
    void accountChanged();
    // A change of the sign-in state empties the texts.
    void clearFields();
    void resetToPlaceholders();
    void loadProfile();
    void showProfile(const Result<qox::account::ProfileModel::Profile>& result);
    // The logout button signs out (it does not quit the application).
    void logout();
    // The user name went to the clipboard: the note shows for a moment; a new copy restarts it.
    void usernameCopied();
    bool canOpenMemberArea() const { return static_cast<bool>(deps_.openMemberArea); }
    void openMemberArea();
    bool hasTimers() const { return deps_.timers != nullptr; }
    void setTimers(std::shared_ptr<platform::TimerScheduler> timers) {
        deps_.timers = std::move(timers);
    }

    bool showCopyUsername() const;
    static std::string capitalizedOrPlaceholder(const std::string& text);

  private:
    explicit ProfileScreenModel(Dependencies dependencies);
    bool memberAreaHidden() const;

    Dependencies deps_;
    platform::TimerHandle usernameCopiedTimer_;
};

}  // namespace qox::ui::account
