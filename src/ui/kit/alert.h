#pragma once

#include "api/app_manager.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "core/app_preferences.h"
#include "core/app_query_items.h"
#include "core/event_tracker.h"
#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "core/web_link.h"
#include "platform/notification_center.h"
#include "platform/timer_scheduler.h"
#include "platform/workspace.h"
#include "ui/kit/alert_spec.h"
#include "ui/kit/app_screen.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/vpn_controls.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace qox::kit {

// An accessory view for an alert, opaque here (see AlertDialog for what it may hold).
struct AlertAccessory {
    std::any view;
};

// What the alerts and their actions reach. Built by the app once and copied into each alert.
// The app's graph always fills the sign-out and the relauncher; a screen test may leave a part
// out, and an action that needs a missing part then logs and does nothing.
struct AlertContext {
    std::shared_ptr<AlertPresenter> presenter;
    std::shared_ptr<const core::Localizer> localizer;
    std::shared_ptr<core::EventTracker> eventTracker;  // the default tracker
    std::shared_ptr<core::User> user;
    std::shared_ptr<core::PreservedPreferences> preservedPreferences;
    std::shared_ptr<core::AppPreferences> appPreferences;
    std::shared_ptr<api::AppManager> appManager;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<const core::WebLinks> webLinks;
    std::shared_ptr<const core::AppQueryItems> queryItems;
    std::string linkSalt;  // the deployment's link salt
    std::shared_ptr<platform::TimerScheduler> timers;
    platform::NotificationCenter* center = nullptr;  // none: the default center
    std::shared_ptr<VpnControls> vpn;
    std::shared_ptr<catalogue::EngineDataFetcher> catalogue;
    std::shared_ptr<catalogue::EngineFacade> engine;
    std::shared_ptr<Relauncher> relauncher;
    // The application service's sign-out; `done` learns whether the user really was signed out
    // (one who keeps a live connection when asked stays signed in).
    using SignOut = std::function<void(std::function<void(bool signedOut)> done)>;
    SignOut signOut;
    // Seconds since 1 January 2001, for new connection-attempt identifiers.
    std::function<double()> referenceDateNow;

    platform::NotificationCenter& notificationCenter() const;
};

// The catalogue of modal messages: each operation decides texts, style, buttons and target,
// hands them to the presenter and runs its action on the answer. Create one on the spot, call
// one operation; what the action needs later lives in its completion.
class Alert : public std::enable_shared_from_this<Alert> {
    // Only make() builds alerts: their completions hold them through shared_from_this().
    struct Key {
        explicit Key() = default;
    };

  public:
    enum class ExpirySource {
        connect,
        login,
        appLaunch,
        profile,
        troubleshoot,
        verifySubscription
    };
    static std::string rawValue(ExpirySource source);

    // A connection the change-of-connection alert offers to start.
    struct ConnectionRequest {
        catalogue::Server server;
        core::ConnectVia via = core::ConnectVia::Country;
        core::SelectedInterfaceScreen screen = core::SelectedInterfaceScreen::Location;
        core::ConnectionInitiatedBy initiatedBy = core::ConnectionInitiatedBy::User;
        core::SelectedInterface interface = core::SelectedInterface::List;
        bool dedicatedProtocolFlag = false;  // passed on for a dedicated IP
    };

    // A sign-in step that failed, for the three failure alerts.
    struct SignInFailure {
        AppScreen from = AppScreen::Login;
        Error error;
        std::shared_ptr<core::EventTracker> authenticationTracker;  // UserAuthentication's
    };

    static std::shared_ptr<Alert> make(AlertContext context);
    Alert(Key, AlertContext context);

    // General.
    void showCritical(const std::string& title, const std::string& message);
    void show(const std::string& title, const std::string& message);
    // `accessory` is what the widget layer understands as a view (see AlertDialog).
    // `sheetId` names the sheet for a later dismissSheet (empty: none).
    void show(const std::string& title, AlertAccessory accessory, std::string sheetId = {});
    // First button: the recovery link, when the error carries exactly one.
    void show(const Error& error);
    // An error's text as shown: the request layer's fixed English texts in the interface's
    // language, any other text as it came.
    std::string errorText(const Error& error) const;
    void dismissAttachedSheet();
    void dismissSheet(const std::string& sheetId);
    static void handleModalResponse(int response, const std::function<void(bool)>& completion);
    // The first recovery-attempter text of the error, when it is one http(s) address.
    static std::optional<std::string> recoveryLink(const Error& error);

    // Account, subscription and sign-in.
    void showNoSubscription();
    void showSubscriptionExpired();
    void showUserExpired(ExpirySource source);
    void showUserDisabled();
    void showSubscriptionRequired();
    void showPasswordChanged(AppScreen from);
    void showDataStoreUpgraded();
    void showQuitWarning();
    void showUserInfoFailed(SignInFailure failure, std::function<void()> retry);
    void showVPNPasswordFailed(SignInFailure failure, std::function<void()> retry);
    void showImportTokenFailed(SignInFailure failure);
    // `proceed` tells whether the user was signed out, as account::AccountAlerts says.
    void showMigrateConsentFailed(AppScreen from,
                                  std::shared_ptr<core::EventTracker> authenticationTracker,
                                  std::function<void(bool signedOut)> proceed);

    // Connection, location and kill switch.
    void showChangeOfConnection(ConnectionRequest request);
    void showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                          core::SelectedInterfaceScreen screen, const std::string& serverName);
    void showSwitchServer();
    // The kill switch's unable-to-connect alert, under this sheet name.
    static constexpr const char* kUnableToConnectSheet = "unableToConnectWithKillSwitch";
    // `autoDial` is the countdown view (the accessory); `stopCountdown` ends its timer.
    void showUnableToConnectWithKillSwitch(std::any autoDial, std::function<void()> stopCountdown);
    void showKillSwitchCannotChange(const void* window);
    void showBypassCensorshipWarning(std::function<void(bool)> completion);
    void showStreamingServersWarning(std::function<void(bool)> completion);
    void showDedicatedIPKillSession(std::function<void()> completion);
    void showDedicatedIPInfo();
    void showDedicatedProtocolNotSupported(std::function<void()> completion);
    // A connect refused for want of a VPN credential: without a word it would seem to do
    // nothing.
    void showMissingCredential();
    void showCancelConnection();
    // The helper kept the kill-switch firewall rules when asked to lift them.
    void showFirewallStillOn();

    // Settings, language and relaunch.
    void showClearPreferences(const void* window);
    void showClearPreferencesWhileConnected();
    void showDisconnectBeforeUpdate();
    void showChangeLanguage(const void* window);
    // `decide` gets the answer and the language; it is not called without a window.
    using LanguageDecision = std::function<void(bool confirmed, const std::string& language)>;
    void confirmLanguageChangeToEnglish(const void* window, LanguageDecision decide);
    void confirmLanguageChangeToPolish(const void* window, LanguageDecision decide);
    void confirmLanguageChangeWhileConnected(const void* window, const std::string& language);
    void confirmLanguageChangeToEnglishWhileConnected(const void* window);
    void confirmLanguageChangeToPolishWhileConnected(const void* window);
    void relaunchApp(double afterSeconds);
    void restartApplication();
    void showRestartFailed();

    // Support, sharing and rating.
    static constexpr std::size_t kShownTicketNumberLength = 40;
    // The number cut to kShownTicketNumberLength characters, the last an ellipsis, and isolated
    // from the sentence around it (kit::isolated); a sentence without one when the ticket has
    // no number.
    void showTicketSubmitted(const std::string& ticketNumber);
    void showCharacterLimitExceeded();
    void showReferAFriend();
    void showRateApp(bool isPopup);

    // The actions, public so each response can be tested on its own.
    void changeOfConnectionAction(int response, const ConnectionRequest& request);
    void connectNewLocation(const ConnectionRequest& request);
    void handleConnectError(const std::optional<Error>& error);
    void switchServerAction(int response);
    void unableToConnectAction(int response, const std::function<void()>& stopCountdown);
    void cancelConnectionAction(int response);
    void userDisabledAction(int response);
    void userExpiredAction(int response);
    void quitAction(int response);
    void openReferAFriendLink(int response);
    void rateAppAction(int response, bool isPopup);
    // The invitation link as it would be opened now.
    std::optional<std::string> referAFriendLink() const;

    // The application's e-mail pattern.
    static const char* emailPattern();
    // The text key the sign-in failure alert gives `error`: its own for a foreign answer, a
    // refusal by the sign-in page, no way to show the page and a provider out of reach;
    // "user.info.failed" otherwise.
    static std::string signInFailureKey(const Error& error);

  private:
    // The buttons' answers under the short names the catalogue's files use.
    static constexpr int kFirst = AlertSpec::kFirstButton;
    static constexpr int kSecond = AlertSpec::kSecondButton;
    static constexpr int kThird = AlertSpec::kThirdButton;

    void present(AlertSpec spec, AlertPresenter::Completion completion = {});
    // Dials the record's location by its kind, refusals to handleConnectError().
    void connectRecord(const catalogue::LastConnection& record, bool dedicatedProtocolFlag);
    // For a firewall-off the user asked for: tells them when the rules stayed.
    std::function<void(bool stillOn)> firewallStillOnNotice();
    void openPage(core::WebLink link, const std::string& suffix = {});
    // Opens the address in the browser after the application's query items.
    void openDecorated(std::string url);
    void track(core::EventTracker::Event event, const nlohmann::json& properties,
               core::EventTracker* tracker = nullptr);
    void signOut(std::function<void(bool signedOut)> done = {});
    std::size_t vpnAccountCount() const;
    nlohmann::json locationProperties(core::ConnectVia via, core::SelectedInterface interface,
                                      core::SelectedInterfaceScreen screen,
                                      const std::string& location) const;
    void signInFailed(const SignInFailure& failure, const std::string& action, bool fromLogin,
                      std::function<void()> retry, const std::string& logoutReason,
                      const std::string& infoKey, const std::string& secondButton);
    void confirmLanguageChange(const void* window, const std::string& language,
                               const std::string& languageName, LanguageDecision decide);
    std::string localized(const std::string& key) const;
    std::string resolve(const AlertText& text) const;

    AlertContext context_;
};

}  // namespace qox::kit
