// The sign-in end to end against the stand-in provider over HTTPS. The test is the browser: it
// opens the page the grant handed to the workspace, posts the form and hands the redirect back.
#include "../api/qt/provider_api_fixture.h"
#include "../core/store_test_support.h"
#include "../provider/sign_in_page.h"
#include "../provider/verified_client.h"
#include "../sdk/sdk_test_support.h"
#include "account/fakes.h"
#include "account/login_model.h"
#include "account/switch_account_model.h"
#include "account/user_authentication.h"
#include "core/analytics_client_tracking.h"
#include "core/web_link.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "sdk/http_client_transport.h"
#include "sdk/sdk_backend.h"

#include <httplib.h>

#include <regex>

namespace qox::account {
namespace {

using api::testing::waitFor;
using nlohmann::json;

// Runs sign-ins against a provider server started by the base fixture. A test calls
// grant_->authorize(), passes the opened page to browse() and the redirect to handOver(), which
// lets a new flow redeem it. Every flow shares the fixture's stores, so the outcome is read from
// those. Call startSdk() before the first flow if dialling matters: from then on credentials go to
// the SDK, and otherwise they go to the recording store.
class AccountEndToEndTest : public api::testing::ProviderApiFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first, because the configuration below is read from its server.
        ProviderApiFixture::SetUp();
        const platform::DeploymentConfig config(server_->deploymentConfig());
        // One string serves both the grant, which sends it with the authorization request, and the
        // flow, which gets it as a dependency.
        redirectUri_ =
            "b2bqoxvpn://" + config.value(platform::DeploymentConfig::kAppsHost) + "/callback";
        auto links = core::WebLinks::fromConfig(config);
        // Stops the set-up before value() is called on a failed result.
        ASSERT_TRUE(links.ok()) << links.error().localizedDescription;
        CodeGrant::Dependencies grant;
        grant.workspace = workspace_;
        grant.authorizeTemplate = links.value().urlString(core::WebLink::SignIn);
        grant.redirectUri = redirectUri_;
        grant_ = std::make_unique<CodeGrant>(std::move(grant));
        secrets_ = core::QoxVPNSecrets::fromConfig(config).value();
        user_ = stores_.user();
        preference_ = std::make_shared<core::PreservedPreferences>(stores_.defaults, stores_.user(),
                                                                   stores_.center);
    }

    // The SDK stand-in over the provider: a dial opens a session there, which checks the
    // credential against the login's VPN accounts.
    std::shared_ptr<sdk::ConnectionManager> startSdk() {
        auto inventory = std::make_shared<provider::InventoryService>(
            provider::generateInventory({3, 6, 2, 0}, 7));
        // Looks the name up in the provider's state at the time of each check, so accounts seeded
        // after startSdk() count too.
        inventory->setCredentialCheck([this](const std::string& name, const std::string& pw) {
            auto owner = state_->userByVpnUsername(name);
            if (!owner) {
                return false;
            }
            // One login can own several VPN accounts, so name and password must match within the
            // same entry: "three-a" with "pb" is turned down although both belong to one login.
            for (const auto& account : owner->vpnAccounts) {
                if (account.username == name && account.password == pw) {
                    return true;
                }
            }
            return false;
        });
        inventory_ = inventory;
        provider::registerInventoryRoutes(*server_, inventory);
        const platform::DeploymentConfig config(server_->deploymentConfig());
        auto http = platform::QtHttpClient::create(config);
        EXPECT_TRUE(http.ok());
        sdkHttp_ = http.value();
        auto backend = std::make_shared<sdk::ProviderSdkBackend>(
            std::make_shared<sdk::HttpClientTransport>(http.value()),
            config.value(platform::DeploymentConfig::kInventoryUrl));
        auto manager = sdk::ConnectionManager::create(backend, sdk::SdkTimings::immediate());
        manager->configure(sdk::testing::validConfiguration());
        manager->setDelegate(sdkDelegate_);
        // Once this is set, flow() picks it over the recording store, and a sign-in reaches the
        // manager that dial() uses.
        sdkCredentials_ = std::make_shared<SdkCredentialStore>(manager);
        sdkManager_ = manager;
        return manager;
    }

    void TearDown() override {
        // The SDK's client goes before the provider stops, so no kept-alive connection of it
        // holds the provider's shutdown.
        sdkCredentials_.reset();
        sdkManager_.reset();
        sdkHttp_.reset();
        ProviderApiFixture::TearDown();
    }

    // Dials the first country: "connected" or the dial error the SDK reported.
    std::string dial(sdk::ConnectionManager& manager) {
        // An empty optional means no answer yet. Both callbacks fill it, a failure with an empty
        // list, so the wait ends either way.
        std::optional<std::vector<sdk::Country>> countries;
        manager.countries(
            [&](const auto& list) { countries = list.value_or(std::vector<sdk::Country>{}); },
            [&](const Error&) { countries = std::vector<sdk::Country>{}; });
        EXPECT_TRUE(waitFor([&] { return countries.has_value(); }));
        if (!countries || countries->empty()) {
            return "no countries";
        }
        // The log is shared by all dials of a test; without clearing it, an earlier "connected"
        // would end the wait below at once.
        sdkLog_.clear();
        // Only the failure is written by this callback. "connected" comes into the same log
        // through the delegate, so a single wait can watch for both outcomes.
        manager.connect(
            sdk::ConnectionProperties::forCountry(countries->front(), sdk::ProtocolRecord("IKEV")),
            [](const auto&) {},
            [this](const std::optional<Error>& error) {
                sdkLog_.add("dial error " + std::to_string(error ? error->code : 0));
            });
        std::string outcome;
        EXPECT_TRUE(waitFor([&] {
            for (const auto& event : sdkLog_.events()) {
                // rfind with position 0 tests for a prefix, so "dial error 5002" matches and is
                // returned with its code.
                if (event == "connected" || event.rfind("dial error", 0) == 0) {
                    outcome = event;
                    return true;
                }
            }
            return false;
        }));
        if (outcome == "connected") {
            // The hang-up reaches the provider through the event loop: let it finish here.
            manager.disconnect();
            // Without this wait, the next dial could clear the log while the hang-up is still
            // under way.
            EXPECT_TRUE(waitFor([&] { return !sdkLog_.matching("disconnected").empty(); }));
        }
        return outcome;
    }

    // Creates a new flow on each call, with its own app preferences and event tracker. What has to
    // last from one call to the next is held in the shared stores: the user, the preferences, the
    // tokens and the credential store.
    std::shared_ptr<UserAuthentication> flow() {
        UserAuthentication::Dependencies deps;
        deps.networkingManager = networking_;
        deps.preference = preference_;
        deps.user = user_;
        deps.appPreference = std::make_shared<core::AppPreferences>(
            stores_.defaults, stores_.appKeychain, stores_.center, stores_.bundle);
        deps.eventTracker = std::make_shared<core::EventTracker>(
            std::make_shared<core::AnalyticsClientTracking>(
                std::make_shared<platform::RecordingAnalyticsClient>()),
            stores_.defaults, "PRODUCTION", "GroupA", std::make_shared<platform::FakeClock>());
        // Both branches are converted to the interface pointer, since the two concrete pointer
        // types have no common type for the conditional operator.
        deps.credentials = sdkCredentials_ ? std::shared_ptr<VpnCredentialStore>(sdkCredentials_)
                                           : std::shared_ptr<VpnCredentialStore>(credentials_);
        OAuthService::Dependencies oauth;
        oauth.tokens = tokens_;
        // Uses the networking manager's own refresher instead of a second one, so there is one
        // refresher for both.
        oauth.refresher = networking_->refresher();
        deps.auth = std::make_shared<OAuthService>(std::move(oauth));
        deps.alerts = alerts_;
        deps.tokens = tokens_;
        deps.decryptor =
            std::make_shared<api::AesGcmTokenDecryptor>(secrets_.aesKeyHex, secrets_.aesIvHex);
        deps.secrets = secrets_;
        deps.redirectUri = redirectUri_;
        deps.center = &stores_.center;
        return UserAuthentication::create(std::move(deps));
    }

    // The browser's part: the page the workspace was asked to open, the form, the redirect.
    std::string browse(const std::string& login, const std::string& password) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the empty case is handled by the return below.
        EXPECT_FALSE(workspace_->openedUrls.empty());
        if (workspace_->openedUrls.empty()) {
            return {};
        }
        // Takes the page opened last, so after a second authorize() the form belongs to the new
        // attempt.
        return provider::testing::submitSignInPage(*server_, workspace_->openedUrls.back(), login,
                                                   password);
    }

    // Returns an empty optional if no outcome arrives in time, so callers assert on it before
    // reading the kind.
    std::optional<AuthenticationCase> handOver(const std::string& location) {
        std::optional<AuthenticationCase> outcome;
        flow()->handleOAuthRedirect(location, *grant_, [&](AuthenticationCase c) { outcome = c; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome;
    }

    // Signs in through the page and lets the login model finish.
    void signInAndFinish(const std::string& login, const std::string& password) {
        // The assertions in this helper end the helper and not the test that called it; the test's
        // own checks after the call still run.
        ASSERT_TRUE(grant_->authorize().ok());
        auto outcome = handOver(browse(login, password));
        ASSERT_TRUE(outcome);
        // The demo login and the seeded one both have to arrive here as a single subscription; on
        // any other kind the error's text is printed with the failure.
        ASSERT_EQ(outcome->kind, AuthenticationCase::Kind::SingleSubscription)
            << (outcome->error ? outcome->error->localizedDescription : "");
        auto model = LoginModel::create({preference_, user_, flow(), alerts_});
        model->setDelegate(delegate_);
        model->handleAuthentication(*outcome);
        // The login model goes on working after the call returns; the delegate's flag shows when
        // it has finished, and only then are the stores worth checking.
        ASSERT_TRUE(waitFor([&] { return !delegate_->requestInProcess; }));
    }

    // Goes through each place a partial sign-in could leave something: the two tokens, the
    // signed-in flag, the account list, the password and the VPN credential. The last check reads
    // the recording store, so it says something only in tests that do not call startSdk().
    void expectSignedOutWithNothingKept(const std::optional<AuthenticationCase>& outcome) {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, AuthenticationCase::Kind::UserInfoError);
        // Asserted because the next line reads through the optional.
        ASSERT_TRUE(outcome->error);
        EXPECT_FALSE(outcome->error->localizedDescription.empty());
        EXPECT_EQ(tokens_->accessToken(), "");
        EXPECT_EQ(tokens_->refreshToken(), "");
        EXPECT_FALSE(user_->loggedIn());
        EXPECT_TRUE(preference_->vpnAccounts<VPNAccount>().empty());
        EXPECT_FALSE(user_->vpnPassword());
        EXPECT_FALSE(credentials_->credential);
    }

    // Read from the provider's state, so the tests need no copy of the password.
    std::string demoVpnPassword() const {
        return state_->userByLogin(provider::AccountState::kDemoLogin)->vpnAccounts.at(0).password;
    }

    core::store_test::StoreFixture stores_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::unique_ptr<CodeGrant> grant_;
    std::string redirectUri_;
    core::QoxVPNSecrets secrets_;
    std::shared_ptr<core::User> user_;
    std::shared_ptr<core::PreservedPreferences> preference_;
    std::shared_ptr<RecordingAccountAlerts> alerts_ = std::make_shared<RecordingAccountAlerts>();
    std::shared_ptr<RecordingCredentialStore> credentials_ =
        std::make_shared<RecordingCredentialStore>();
    std::shared_ptr<RecordingLoginModelDelegate> delegate_ =
        std::make_shared<RecordingLoginModelDelegate>();
    // This and the next three stay null until startSdk() is called.
    std::shared_ptr<SdkCredentialStore> sdkCredentials_;
    std::shared_ptr<sdk::ConnectionManager> sdkManager_;
    std::shared_ptr<platform::HttpClient> sdkHttp_;
    std::shared_ptr<provider::InventoryService> inventory_;
    // Has to be declared before sdkDelegate_, whose initialiser takes it.
    sdk::testing::EventLog sdkLog_;
    std::shared_ptr<sdk::testing::RecordingDelegate> sdkDelegate_ =
        std::make_shared<sdk::testing::RecordingDelegate>(sdkLog_);
};

// Dials before and after the sign-in with the same manager, so the change from refusal to
// connection can only come from the credential the sign-in stored.
TEST_F(AccountEndToEndTest, TheSignInPageLeadsToASignedInAccountWithItsVpnCredential) {
    auto manager = startSdk();
    EXPECT_EQ(dial(*manager), "dial error 5002");  // no credential before the sign-in
    signInAndFinish(provider::AccountState::kDemoLogin, api::testing::kPassword);
    EXPECT_EQ(dial(*manager), "connected");

    EXPECT_TRUE(user_->loggedIn());
    EXPECT_FALSE(tokens_->accessToken().empty());
    // The access token must be available through the token store, yet absent from the defaults
    // under its key.
    EXPECT_FALSE(defaults_->objectForKey(api::AppManager::kAccessTokenKey));
    const auto accounts = preference_->vpnAccounts<VPNAccount>();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].username, "qoxdemo1");
    // The password is compared with the provider's own record, which shows that it came over with
    // the profile.
    EXPECT_EQ(user_->vpnPassword(), demoVpnPassword());
    const auto posted = stores_.postedNames();
    EXPECT_NE(std::find(posted.begin(), posted.end(), "ShowDashboard"), posted.end());
    EXPECT_TRUE(alerts_->shown.empty());
    const auto exchange = requestsTo("/auth/token");
    // Exactly one exchange is expected, and the assertion also guards the index below.
    ASSERT_EQ(exchange.size(), 1u);
    // The verifier ties the code to the attempt that asked for it (PKCE); the stale-code case in
    // the last test depends on it.
    EXPECT_TRUE(json::parse(exchange[0]["body"].get<std::string>()).contains("code_verifier"));
}

// Each account has a password of its own, "pa", "pb" and "pc", so a name left with another
// account's password would show. The third is not yet moved to e-mail sign-in, which makes the
// provider refuse the switch to it.
TEST_F(AccountEndToEndTest, SwitchingAmongThreeAccountsMovesTheCredentialOrKeepsNoPair) {
    // The login is seeded the way the real executables are, over the control route.
    auto control = provider::testing::verifiedClient(*server_);
    const json seed = {
        {"login", "three@qox.test"},
        {"password", "pw-three"},
        {"client_id", 303},
        {"vpn_accounts",
         {{{"username", "three-a"}, {"password", "pa"}},
          {{"username", "three-b"}, {"password", "pb"}},
          {{"username", "three-c"}, {"password", "pc"}, {"migrated_to_email", false}}}}};
    auto seeded = control->Post("/__control/accounts", seed.dump(), "application/json");
    // The client's result is false when no response came at all, so it is tested before the status
    // is read.
    ASSERT_TRUE(seeded && seeded->status == 200);
    // Started before the sign-in, so that this and all later credentials go to the manager that
    // dials.
    auto manager = startSdk();
    signInAndFinish("three@qox.test", "pw-three");
    // The sign-in takes the first account of the login; the switches below start from there.
    ASSERT_EQ(user_->vpnPassword(), "pa");

    // The profile stores one account; the test lists all three, as a multi-account login would.
    std::vector<VPNAccount> accounts;
    for (const char* name : {"three-a", "three-b", "three-c"}) {
        VPNAccount account;
        account.username = name;
        account.status = "active";
        accounts.push_back(account);
    }
    // Replaces the stored list, so the rows of the sheet are 0 for "three-a", 1 for "three-b" and
    // 2 for "three-c".
    preference_->setVpnAccounts(accounts);
    SwitchAccountModel sheet(preference_, user_);
    sheet.reload();
    sheet.selectionDidChange(0);
    EXPECT_TRUE(sheet.switchButtonDisable.get());  // the account in use

    // Picks a row as the user would, checks that the button is enabled, and waits for the flow's
    // answer. The row must not be the account in use, for which the button is disabled.
    auto switchTo = [&](int row) {
        sheet.selectionDidChange(row);
        EXPECT_FALSE(sheet.switchButtonDisable.get());
        std::optional<SelectionResult> result;
        flow()->selectAccount(sheet.selectedAccount(), [&](SelectionResult r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(SelectionResult{});
    };
    ASSERT_TRUE(switchTo(1).ok());
    EXPECT_EQ(user_->vpnPassword(), "pb");
    // The dial succeeds only if the manager holds "three-b" together with "pb", since the
    // credential check wants both from one entry.
    EXPECT_EQ(dial(*manager), "connected");
    EXPECT_TRUE(sheet.isAccountInUse(accounts[1]));
    EXPECT_FALSE(sheet.isAccountInUse(accounts[0]));

    // Refused (not yet moved to e-mail sign-in): no name is left paired with "pb".
    auto refused = switchTo(2);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->code(), 1046);
    // The chosen name stays although the switch was refused, but the password is gone. So
    // "three-c" cannot be dialled with the "pb" of the account used before.
    EXPECT_EQ(user_->vpnUsername(), "three-c");
    EXPECT_FALSE(user_->vpnPassword());
    EXPECT_EQ(dial(*manager), "dial error 5002");  // no credential rather than a mixed one
}

// Launches twice from the same local state, first with a wrong token and then with the right one.
// This shows that a refused migration leaves the user marked as not migrated and can be tried
// again.
TEST_F(AccountEndToEndTest, ALegacyTokenMigratesAndTheLoginMovesToEmail) {
    provider::AccountUser legacy;
    legacy.login = "legacy@qox.test";
    legacy.password = "pw-legacy";
    legacy.clientId = 31;
    legacy.uuid = "uuid-legacy";
    legacy.legacyApiToken = "legacy-token-1";
    provider::VpnAccount vpn;
    vpn.username = "legacy-vpn";
    vpn.password = "vpn-pw-legacy";
    vpn.migratedToEmail = false;
    legacy.vpnAccounts.push_back(vpn);
    // The provider must know the login before the first launch, as the migration is decided there
    // by the legacy token.
    state_->putUser(legacy);

    // A login not yet migrated: signed in, with the account and the per-scope API token.
    user_->setLoggedIn(true);
    user_->setUuid(legacy.uuid);
    user_->setClientId(legacy.clientId);
    user_->setVpnUsername(vpn.username);
    VPNAccount stored;
    stored.username = vpn.username;
    stored.status = "active";
    preference_->setVpnAccounts(std::vector<VPNAccount>{stored});
    alerts_->consentAnswer = false;  // "proceed"

    // Migrates the token and hands the result to the launch handling, waiting for the launch
    // outcome. The lambda holds `auth` as well, so the flow lives until the token's answer is in.
    auto runLaunch = [&] {
        std::optional<AppLaunchCase> outcome;
        auto auth = flow();
        auth->migrateToken([&, auth](Result<MigrateTokenResponseModel> result) {
            auth->handleTokenMigrationResult(std::move(result),
                                             [&](AppLaunchCase c) { outcome = c; });
        });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome;
    };

    // The API token is stored in the app's keychain under this key; changing its value is the only
    // difference between the two launches.
    ASSERT_TRUE(stores_.appKeychain->set("PRODUCTION_API_dialer-api/authorization", "wrong").ok());
    auto refused = runLaunch();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, AppLaunchCase::Kind::MigrateToFAError);
    // The mark must survive the refusal, or the second launch would have nothing left to migrate.
    EXPECT_TRUE(user_->isUserNotMigratedToFA());

    ASSERT_TRUE(
        stores_.appKeychain->set("PRODUCTION_API_dialer-api/authorization", "legacy-token-1").ok());
    auto migrated = runLaunch();
    ASSERT_TRUE(migrated);
    EXPECT_EQ(migrated->kind, AppLaunchCase::Kind::Authenticated);
    // The list covers both launches, so this also shows that the refused one raised no alert.
    EXPECT_EQ(alerts_->shown, (std::vector<std::string>{"MigrateConsentFailed"}));
    // Checked on the provider's side: the legacy token is used up and the VPN account has moved to
    // e-mail sign-in.
    EXPECT_TRUE(state_->userByLogin("legacy@qox.test")->legacyApiToken.empty());
    EXPECT_TRUE(state_->userByLogin("legacy@qox.test")->vpnAccounts[0].migratedToEmail);
    EXPECT_FALSE(user_->isUserNotMigratedToFA());
    EXPECT_FALSE(user_->isUserNotMigratedToEmail());
    // The test never stored this password locally, so it must have come from the provider during
    // the migration.
    EXPECT_EQ(user_->vpnPassword(), "vpn-pw-legacy");
    // The bar's own record, so the bar shows it.
    std::optional<core::NotificationBarNotice> notice;
    for (const auto& note : stores_.posts) {
        if (note.name == "ShowNotification") {
            // The pointer form of any_cast gives null for another type instead of throwing, so a
            // post with a different payload is passed over. If several match, the last one is
            // kept.
            if (const auto* record = std::any_cast<core::NotificationBarNotice>(&note.object)) {
                notice = *record;
            }
        }
    }
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->id, "MigrateToEmail");
    EXPECT_EQ(notice->title, "Migration Complete");
    EXPECT_EQ(notice->message, "You can use the app now. Check your email for further details");
    EXPECT_EQ(notice->color, core::NotificationBarColor::Green);
    EXPECT_TRUE(notice->closeable);
}

// The cases build on each other: the request counts add up over the test, and the code left unused
// by the first case is the stale code of the second. Stopping the server has to come last.
TEST_F(AccountEndToEndTest, ForeignStaleOrRefusedSignInsEndSignedOutWithNothingKept) {
    // A redirect whose state is not the waiting attempt's never reaches the provider.
    ASSERT_TRUE(grant_->authorize().ok());
    // This redirect is never handed over unchanged, so its code is still unredeemed when the next
    // case uses it.
    const std::string genuine = browse(provider::AccountState::kDemoLogin, api::testing::kPassword);
    // Replaces the value up to the next "&" and leaves the code as it was, so the state alone is
    // the ground for refusal.
    const std::string forged =
        std::regex_replace(genuine, std::regex("state=[^&]*"), "state=forged");
    expectSignedOutWithNothingKept(handOver(forged));
    EXPECT_TRUE(requestsTo("/auth/token").empty());

    // A code from an abandoned attempt carries the wrong verifier for the new one.
    const std::string staleCode = genuine.substr(genuine.find("code=") + 5);
    ASSERT_TRUE(grant_->authorize().ok());
    const std::string fresh = browse(provider::AccountState::kDemoLogin, api::testing::kPassword);
    // Keeps the fresh attempt's state and swaps in the old code, so the state check passes and the
    // provider has to refuse. The cut takes everything after "code=" and so relies on the code
    // being the last parameter.
    const std::string swapped = fresh.substr(0, fresh.find("code=") + 5) + staleCode;
    expectSignedOutWithNothingKept(handOver(swapped));
    // The forged redirect added no request and the swapped one added one; that this one was sent
    // shows that it was the provider that refused.
    EXPECT_EQ(requestsTo("/auth/token").size(), 1u);

    // A code redeemed after its five minutes.
    ASSERT_TRUE(grant_->authorize().ok());
    const std::string late = browse(provider::AccountState::kDemoLogin, api::testing::kPassword);
    // A lifetime of five minutes is 300 seconds, so 301 is just past it.
    advance(std::chrono::seconds(301));
    expectSignedOutWithNothingKept(handOver(late));

    // The provider failing the exchange, then the profile.
    for (const char* path : {"/auth/token", "/QoxVPN/user/profile"}) {
        // With the first path no tokens are ever issued. With the second the exchange succeeds and
        // the profile fails, so the shared check shows that tokens already received are dropped
        // again.
        provider::Fault fault;
        fault.path = path;
        fault.httpStatus = 503;
        server_->faults().set(fault);
        ASSERT_TRUE(grant_->authorize().ok());
        expectSignedOutWithNothingKept(
            handOver(browse(provider::AccountState::kDemoLogin, api::testing::kPassword)));
        // Cleared on each pass, so the failing exchange does not hide the profile failure that the
        // second pass is after.
        server_->faults().clear();
    }

    // The provider gone.
    ASSERT_TRUE(grant_->authorize().ok());
    // The page needs a running server, so the form is submitted before the stop and only the
    // exchange finds nobody there.
    const std::string orphan = browse(provider::AccountState::kDemoLogin, api::testing::kPassword);
    server_->stop();
    expectSignedOutWithNothingKept(handOver(orphan));
}

}  // namespace
}  // namespace qox::account
