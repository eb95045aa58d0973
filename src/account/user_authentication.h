#pragma once

#include "account/account_alerts.h"
#include "account/account_records.h"
#include "account/authentication_outcomes.h"
#include "account/code_grant.h"
#include "account/oauth_service.h"
#include "account/vpn_account.h"
#include "account/vpn_credential_store.h"
#include "api/api_response.h"
#include "api/auth_records.h"
#include "api/networking.h"
#include "api/profile_records.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/notification_bar_notice.h"
#include "core/preserved_preferences.h"
#include "core/qox_vpn_secrets.h"
#include "core/user.h"
#include "platform/notification_center.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qox::account {

// The account flow: turns a signed-in identity into a usable VPN account. Built on the spot
// over the shared stores; it keeps nothing between calls. Everything runs on the main queue,
// where the request layer delivers its replies; pending requests keep the object alive.
class UserAuthentication : public std::enable_shared_from_this<UserAuthentication> {
  public:
    using VPNAccount = account::VPNAccount;
    using Profile = api::HttpResponseModel<api::ProfileResponseModel>;
    using SignInCompletion = std::function<void(AuthenticationCase)>;
    using SelectionCompletion = std::function<void(SelectionResult)>;
    using PasswordCheckCompletion = std::function<void(PasswordCheckOutcome)>;
    using EmailMigrationCompletion = std::function<void(EmailMigrationOutcome)>;
    using LaunchCompletion = std::function<void(AppLaunchCase)>;

    static constexpr const char* kShowDashboard = "ShowDashboard";
    static constexpr const char* kFetchNotifications = "FetchNotifications";
    static constexpr const char* kVPNAccountDidChange = "VPNAccountDidChangeNotification";
    static constexpr const char* kShowNotification = core::kShowNotification;
    static constexpr const char* kRealm = "QoxVPN";
    static constexpr long kNotMigratedToEmailCode = 1046;
    static constexpr long kAlreadyMigratedCode = 1422;

    struct Dependencies {
        std::shared_ptr<api::Networking> networkingManager;
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::User> user;
        std::shared_ptr<core::AppPreferences> appPreference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<VpnCredentialStore> credentials;  // the engine's SDK connection manager
        std::shared_ptr<OAuthService> auth;
        std::shared_ptr<AccountAlerts> alerts;
        std::shared_ptr<api::AppManager> tokens;
        std::shared_ptr<const api::TokenDecryptor> decryptor;
        core::QoxVPNSecrets secrets;  // the RSA key the VPN password is sealed for
        std::string redirectUri;
        platform::NotificationCenter* center = nullptr;  // none: the default one
    };

    static std::shared_ptr<UserAuthentication> create(Dependencies dependencies);

    // Sign-in. The redirect is checked by the grant that is waiting for it; a refused one
    // ends as UserInfoError with no exchange.
    void handleOAuthRedirect(const std::string& url, CodeGrant& grant, SignInCompletion completion);
    void exchangeAuthorizationCode(const AuthorizationResponse& authorization,
                                   std::function<void(Result<api::TokenResponse>)> completion);
    void handleTokenResponse(Result<api::TokenResponse> result, SignInCompletion completion);
    void handleSignInProfile(Result<Profile> result,
                             std::function<void(Result<Profile>)> completion);
    void storeProfile(const api::ProfileResponseModel& profile);
    void completeLogin();

    // The current VPN account and its password.
    void selectAccount(const VPNAccount& account, SelectionCompletion completion);
    void requestVPNPassword(const std::string& username, PasswordCheckCompletion completion);
    void storeSelectedAccount(const VPNAccount& account, const std::string& password);
    void applyVPNCredential(const VPNAccount& account, const std::string& password);

    // Migrations.
    void migrateToken(std::function<void(Result<MigrateTokenResponseModel>)> completion);
    void adoptMigratedTokens(const std::string& token, const std::string& refreshToken);
    void migrateToEmail(EmailMigrationCompletion completion);
    void reselectCurrentAccount(EmailMigrationCompletion completion);
    void showMigrationCompleteNotice();

    // Launch-time checks.
    void handleTokenMigrationResult(Result<MigrateTokenResponseModel> result,
                                    LaunchCompletion completion);
    void checkSignedInUser(LaunchCompletion completion);
    void checkSignedInUserAfterTokenMigration(LaunchCompletion completion);
    void verifyVPNPassword(LaunchCompletion completion);
    void handlePasswordCheck(PasswordCheckOutcome outcome, LaunchCompletion completion);
    void proceedWithEmailMigration(LaunchCompletion completion);
    void handleEmailMigration(EmailMigrationOutcome outcome, LaunchCompletion completion);
    void ensureVPNCredentials(LaunchCompletion completion);
    void selectStoredAccount(LaunchCompletion completion);
    void handleLaunchProfile(Result<Profile> result, LaunchCompletion completion);

    // The login's stored VPN accounts and the first whose user name is the stored one.
    std::vector<VPNAccount> vpnAccounts() const;
    std::optional<VPNAccount> currentAccount() const;

    core::User& user() const { return *deps_.user; }
    core::PreservedPreferences& preference() const { return *deps_.preference; }
    core::EventTracker& eventTracker() const { return *deps_.eventTracker; }

  private:
    explicit UserAuthentication(Dependencies dependencies);

    void sendPasswordRequest(const std::string& username, SelectionCompletion handler);
    void requestProfile(std::function<void(Result<Profile>)> completion);
    void selectForLaunch(const VPNAccount& account, LaunchCompletion completion);
    platform::NotificationCenter& center() const;

    Dependencies deps_;
};

}  // namespace qox::account
