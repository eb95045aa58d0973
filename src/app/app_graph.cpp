/*
 * Builds the application's long-lived services from the deployment configuration, wires them
 * together, and then makes further objects on top of them. build() follows the dependencies: the
 * HTTP client, tokens and secrets come before networking, and networking before sign-in; the first
 * error ends it with no graph returned. The make methods put new objects around the same stores at
 * each call, so separate users, preferences and engines meet in the graph's shared members.
 * build() also installs the process-wide instances of core data, networking and sign-in.
 */
#include "app/app_graph.h"

#include "platform/file_keychain.h"

#include "account/oauth_service.h"
#include "account/vpn_credential_store.h"
#include "api/core_adapters.h"
#include "app/engine_launch_engine.h"
#include "app/qox_vpn_service.h"
#include "catalogue/favorites_store.h"
#include "catalogue/sdk_inventory_source.h"
#include "core/analytics_client_tracking.h"
#include "core/qox_vpn_secrets.h"
#include "platform/connection_identifier.h"
#include "platform/device_info.h"
#include "platform/log.h"
#include "platform/mime_apps.h"
#include "platform/qt/dbus_local_notifier.h"
#include "platform/qt/logind_sleep_watcher.h"
#include "platform/qt/network_manager_reachability.h"
#include "platform/qt/qt_distributed_notification_center.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "platform/qt/qt_workspace.h"
#include "platform/qt/system_keychain_factory.h"
#include "platform/queued_analytics_client.h"
#include "platform/xdg_paths.h"
#include "sdk/http_client_transport.h"
#include "ui/kit/kit_account_alerts.h"
#include "ui/kit/link_opening_workspace.h"
#include "ui/kit/theme.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/preferences_window_controller.h"
#include "ui/settings/protocols_alert_view_controller.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <mutex>

namespace qox::app {

namespace {

// The page with the application's query items; the bare page when they cannot be added.
std::string decorated(const core::WebLinks& links, const core::AppQueryItems& items,
                      core::WebLink link) {
    const std::string page = links.urlString(link);
    auto withItems = items.appendingAppQueryItems(page);
    return withItems ? withItems.value() : page;
}

// Moves a successful value into shared ownership and passes an error through unchanged, so the
// caller has one result to test.
template <typename T>
Result<std::shared_ptr<T>> shared(Result<T> result) {
    if (!result) return result.error();
    return std::make_shared<T>(std::move(result).value());
}

}  // namespace

Result<std::shared_ptr<AppGraph>> AppGraph::build(
    std::shared_ptr<const platform::DeploymentConfig> config,
    core::BundleConfiguration bundleConfiguration, QObject* context,
    std::function<void()> orderlyQuit, std::shared_ptr<platform::AnalyticsClient> analyticsClient,
    Timers timers, std::shared_ptr<platform::Workspace> desktop) {
    std::shared_ptr<AppGraph> graph(new AppGraph());
    // A weak reference to the graph itself. alertContext() copies it into the sign-out callback,
    // where a strong one could keep the graph alive through its own objects.
    graph->self_ = graph;
    graph->config_ = config;
    graph->bundleConfiguration_ = bundleConfiguration;
    graph->bundle_ = platform::Bundle::main();
    graph->clock_ = std::make_shared<platform::SystemClock>();
    graph->defaults_ = platform::UserDefaults::standard();

    auto support = core::BundleConfiguration::applicationSupportURL(*graph->bundle_);
    // Nothing can go on without this folder: the keychain file, the downloads and the SDK's
    // environment are all placed by it.
    if (!support) return support.error();
    const auto keychainFile = (std::filesystem::path(support.value()) / "keychain.json").string();
    // Only the exact value "file" selects the file keychain. Any other value, including a missing
    // one, takes the system factory, which is given the same file path.
    if (config->value(platform::DeploymentConfig::kKeychainStore) == "file") {
        graph->keychains_ = [keychainFile](const std::string& prefix) {
            return std::unique_ptr<platform::Keychain>(
                std::make_unique<platform::FileKeychain>(prefix, keychainFile));
        };
    } else {
        graph->keychains_ = platform::makeSystemKeychainFactory(keychainFile);
    }
    // Made once here and handed to each object that makeUser() and makeAppPreferences() build, so
    // all of those work on the same secrets.
    graph->userKeychain_ = graph->keychains_(core::User::kKeychainPrefix);
    graph->appKeychain_ = graph->keychains_(core::AppPreferences::kKeychainPrefix);

    auto links = shared(core::WebLinks::fromConfig(*config));
    if (!links) return links.error();
    graph->webLinks_ = links.value();
    graph->webTrust_ = ui::account::ExtraCaTrust::fromFile(
        QString::fromStdString(config->value(platform::DeploymentConfig::kExtraCaFile)));
    // The dark setting is passed as a function rather than a value, so a theme changed after
    // start-up can still be seen.
    graph->queryItems_ = std::make_shared<core::AppQueryItems>(
        bundleConfiguration.versionWithBuild(), graph->defaults_,
        [] { return kit::Theme::shared().isDark(); });

    graph->localizer_ = core::Localizer::shared();
    // The generic error record keeps its texts in English; they are translated when shown, so
    // a stored record never keeps the language it was made in.
    // Read at the first record, not before the first frame.
    struct English {
        std::shared_ptr<const platform::Bundle> bundle;
        std::once_flag loaded;
        std::shared_ptr<core::Localizer> localizer;
    };
    // Held by shared_ptr because a std::function must be copyable and a once_flag can be neither
    // copied nor moved. All copies of the callback thus share one flag and one localizer.
    auto english = std::make_shared<English>();
    english->bundle = graph->bundle_;
    core::CoreDataService::Options store;
    store.storePath = core::CoreDataService::defaultStorePath();
    store.localize = [english](const std::string& key) {
        // Several threads may ask for the first text together; call_once has one of them build the
        // localizer while the others wait for it.
        std::call_once(english->loaded, [&english] {
            english->localizer = std::make_shared<core::Localizer>(english->bundle);
        });
        return english->localizer->string(key);
    };
    store.supportPageUrl =
        "https://" + config->value(platform::DeploymentConfig::kSupportHost) + "/hc/en-us";
    graph->coreData_ = std::make_shared<core::CoreDataService>(std::move(store));
    core::CoreDataService::setShared(graph->coreData_);

    // These four results are checked before anything uses them, so the wiring below can call
    // value() without testing again.
    auto http = platform::QtHttpClient::create(*config);
    if (!http) return http.error();
    auto hosts = api::ApiHosts::fromConfig(*config);
    if (!hosts) return hosts.error();
    auto deadline = api::Networking::requestDeadline(*config);
    if (!deadline) return deadline.error();
    auto secrets = core::QoxVPNSecrets::fromConfig(*config);
    if (!secrets) return secrets.error();

    // The one token store of the graph. Networking, sign-in, the engine, the alerts and the
    // sign-out all receive this object, so tokens saved through one are there for the others.
    graph->tokens_ =
        std::make_shared<api::AppManager>(graph->defaults_, graph->keychains_("AppManager"));

    platform::QueuedAnalyticsClient::Options analytics =
        platform::QueuedAnalyticsClient::defaultOptions(*config);
    // The core set-up initialises the client on its own queue: the timer is armed on the
    // context's thread, which has the event loop.
    analytics.schedule = [context](std::chrono::milliseconds delay, std::function<void()> task) {
        // `context` is captured as a bare pointer and must live as long as tasks may be scheduled.
        // Naming it in singleShot() also drops a waiting task when the context is destroyed. The
        // inner lambda is mutable so that the task can be moved out of it.
        QMetaObject::invokeMethod(context, [context, delay, task = std::move(task)]() mutable {
            QTimer::singleShot(delay, context, std::move(task));
        });
    };
    // A client given by the caller replaces the queued one altogether, and the options prepared
    // above then go unused.
    graph->analytics_ = analyticsClient ? std::move(analyticsClient)
                                        : std::make_shared<platform::QueuedAnalyticsClient>(
                                              http.value(), analytics);

    graph->reachability_ = std::make_shared<platform::NetworkManagerReachability>();

    api::Networking::Dependencies deps;
    deps.http = http.value();
    deps.hosts = hosts.value();
    deps.deviceInfo = std::make_shared<platform::LinuxDeviceInfo>(
        config->value(platform::DeploymentConfig::kDeviceIdKey));
    deps.appVersion = bundleConfiguration.shortVersion();
    deps.releaseCode = bundleConfiguration.releaseCode();
    deps.deviceTokenSalt = config->value(platform::DeploymentConfig::kLinkSalt);
    // Both make methods read the graph's members, so the defaults, keychains, bundle, clock, links
    // and query items have to be set before this line.
    deps.userInfo =
        std::make_shared<api::CoreUserInfoSource>(graph->makeUser(), graph->makeAppPreferences());
    deps.tokens = graph->tokens_;
    graph->secrets_ = secrets.value();
    // Kept in the graph because makeDefaultUserAuthentication() hands the same decryptor to the
    // account code.
    graph->decryptor_ = std::make_shared<api::AesGcmTokenDecryptor>(secrets.value().aesKeyHex,
                                                                    secrets.value().aesIvHex);
    deps.decryptor = graph->decryptor_;
    // The graph owns the networking and sign-in services, so a strong pointer in their callbacks
    // would form a cycle and neither side would be freed.
    std::weak_ptr<AppGraph> weak = graph;
    // Needs analytics_, which is why the analytics client is set up first.
    deps.events = std::make_shared<api::CoreApiEventSink>(graph->makeDefaultEventTracker());
    deps.activeDomain = std::make_shared<api::ActiveDomainStore>(
        graph->defaults_, api::Domain{hosts.value().auth, hosts.value().api});
    // sdk_ is filled further down, so it is looked up at each call. Until it exists and has a
    // shared manager, the status reads as 0.
    deps.vpnStatus = [weak] {
        auto self = weak.lock();
        auto manager = self && self->sdk_ ? self->sdk_->sharedManager() : nullptr;
        return manager ? manager->status() : 0;
    };
    // A folder of their own: the server names the files, and the data folder beside it holds
    // the store and the secrets, which a download of the same name would replace.
    deps.downloadDirectory = [downloads =
                                  (std::filesystem::path(support.value()) / "Downloads").string()] {
        return Result<std::string>(downloads);
    };
    deps.requestDeadline = deadline.value();
    graph->networking_ = api::Networking::create(std::move(deps));
    api::Networking::setShared(graph->networking_);

    // Stored because the authentication objects made later must name the same address as the
    // sign-in service built here.
    graph->signInRedirectUri_ =
        "b2bqoxvpn://" + config->value(platform::DeploymentConfig::kAppsHost) + "/callback";
    account::OAuthService::Dependencies oauth;
    oauth.tokens = graph->tokens_;
    // Available only once networking_ exists. Taking it from there keeps the sign-in service and
    // the API requests on one refresher, so they do not spend the same refresh token twice.
    oauth.refresher = graph->networking_->refresher();
    oauth.authorizeTemplate = graph->webLinks_->urlString(core::WebLink::SignIn);
    oauth.darkAuthorizeTemplate = graph->webLinks_->urlString(core::WebLink::SignInDark);
    oauth.signInHost = hosts.value().auth;
    oauth.redirectUri = graph->signInRedirectUri_;
    oauth.appQueryItems = graph->queryItems_;
    oauth.authenticatedViaLogin = [weak] {
        auto self = weak.lock();
        return self && self->makeUser()->authenticatedViaLogin();
    };
    graph->oauth_ = std::make_shared<account::OAuthService>(std::move(oauth));
    account::OAuthService::setShared(graph->oauth_);

    // The SDK sends through the same HTTP client as the API, wrapped in an adapter, and gets the
    // support folder for its own use.
    auto environment = sdk::VpnSdk::environmentFrom(
        *config, std::make_shared<sdk::HttpClientTransport>(http.value()), nullptr,
        support.value());
    if (!environment) return environment.error();
    graph->sdk_ = std::make_shared<sdk::VpnSdk>(std::move(environment).value());
    graph->vpnControls_ = std::make_shared<kit::SdkVpnControls>(graph->sdk_);

    std::shared_ptr<platform::Workspace> workspace =
        desktop ? std::move(desktop) : std::make_shared<platform::QtWorkspace>();
    // The launcher is expected beside the running executable: for an application in /opt/qox/bin
    // the path is /opt/qox/bin/QoxVPNLauncher.
    const std::string launcher =
        (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
         "QoxVPNLauncher")
            .string();
    graph->loginItem_ =
        std::make_shared<platform::XdgLoginItem>(std::vector<std::string>{launcher}, "", "QoxVPN");
    graph->sleepWatcher_ = std::make_shared<platform::LogindSleepWatcher>();
    auto qtTimers = std::make_shared<platform::QtTimerScheduler>(context);
    // The two timer roles are replaced independently: a caller that passes only `pacing` still
    // gets the Qt scheduler for the others. When neither is passed, both roles share one
    // scheduler.
    graph->timers_ = timers.others ? std::move(timers.others) : qtTimers;
    graph->pacing_ = timers.pacing ? std::move(timers.pacing) : qtTimers;
    graph->presenter_ = std::make_shared<kit::WidgetAlertPresenter>(kit::WindowRegistry::shared(),
                                                                    graph->localizer_);
    // The desktop shows the app's logo beside its notifications and groups them under the
    // entry the scheme handler writes.
    graph->notifier_ = std::make_shared<platform::DBusLocalNotifier>(
        [] { return QDBusConnection::sessionBus(); },
        QStringLiteral("org.freedesktop.Notifications"),
        platform::DBusLocalNotifier::Sender{
            "QoxVPN", graph->bundle_->path("AppLogo", "svg", "images").value_or(""), "QoxVPN"});
    kit::Relauncher::Environment relaunch;
    relaunch.workspace = workspace;
    relaunch.executablePath = QCoreApplication::applicationFilePath().toStdString();
    relaunch.restartScript = graph->bundle_->path("restart", "sh");
    // A relaunch ends the application through the caller's own quit function, which is moved here
    // and not available to build() afterwards.
    relaunch.terminate = std::move(orderlyQuit);
    graph->relauncher_ = std::make_shared<kit::Relauncher>(std::move(relaunch));
    // A link nothing can open shows its address instead of failing without a word.
    graph->desktop_ = workspace;
    graph->workspace_ = std::make_shared<kit::LinkOpeningWorkspace>(workspace, graph->presenter_,
                                                                    &platform::desktopOpensScheme);
    return graph;
}

// Connects on first use and tries only once. If the session bus cannot be reached then, the result
// is null for the rest of the run, so callers must be ready for it.
std::shared_ptr<platform::DistributedNotificationCenter> AppGraph::distributed() const {
    std::call_once(distributedMade_, [this] {
        auto center = std::make_shared<platform::QtDistributedNotificationCenter>();
        if (center->isConnected()) distributed_ = std::move(center);
    });
    return distributed_;
}

// Returns a new object at each call, over the same defaults, keychain and notification centre;
// compare users by their contents, not by pointer.
std::shared_ptr<core::User> AppGraph::makeUser() const {
    return std::make_shared<core::User>(
        defaults_, userKeychain_, platform::NotificationCenter::defaultCenter(), bundle_, clock_);
}

std::shared_ptr<core::AppPreferences> AppGraph::makeAppPreferences() const {
    auto links = webLinks_;
    auto items = queryItems_;
    // The default update record points at the support answers, decorated like every page.
    auto releaseNote = [links, items] {
        return decorated(*links, *items, core::WebLink::SupportAnswers);
    };
    return std::make_shared<core::AppPreferences>(defaults_, appKeychain_,
                                                  platform::NotificationCenter::defaultCenter(),
                                                  bundle_, config_, std::move(releaseNote));
}

std::shared_ptr<core::PreservedPreferences> AppGraph::makePreferences() const {
    return std::make_shared<core::PreservedPreferences>(defaults_, makeUser());
}

// build() already calls this while wiring networking, so it may use only members set by then:
// analytics, defaults, bundle, bundle configuration, clock and the user's keychain.
std::shared_ptr<core::EventTracker> AppGraph::makeDefaultEventTracker() const {
    // The group is drawn and stored on first use; the release code is the bundle's.
    const auto group = makePreferences()->userTestGroup();
    return std::make_shared<core::EventTracker>(
        std::make_shared<core::AnalyticsClientTracking>(analytics_), defaults_,
        bundleConfiguration_->releaseCode(), core::PreservedPreferences::rawValue(group), clock_);
}

std::shared_ptr<catalogue::EngineDataFetcher> AppGraph::makeDefaultEngineDataFetcher() const {
    auto tracker = makeDefaultEventTracker();
    // Each fetcher has a store of its own, but they all take the graph's one list lock, and the
    // worker passed below is common to them as well. The tracker is shared by the store and its
    // fetcher.
    auto store = std::make_shared<catalogue::FavoritesStore>(
        makePreferences(), makeAppPreferences(), tracker, catalogueListLock_);
    auto inventory =
        sdk_ ? std::make_shared<catalogue::SdkInventorySource>(
                   [sdk = std::weak_ptr(sdk_)]() -> std::shared_ptr<sdk::ConnectionManager> {
                       auto held = sdk.lock();
                       return held ? held->sharedManager() : nullptr;
                   })
             : nullptr;
    return std::make_shared<catalogue::EngineDataFetcher>(store, tracker, std::move(inventory),
                                                          bundle_, clock_, catalogueWorker_);
}

// Engines are made per call and have only the graph's shared objects in common, such as sdk_,
// runtime_ and vpnControls_. signOut() makes one of its own in this way.
std::shared_ptr<launch::LaunchEngine> AppGraph::makeDefaultEngine() const {
    return std::make_shared<EngineLaunchEngine>(makeEngineServices(), vpnControls_);
}

// Mixes shared members with wrappers made for this one engine. It reads sdk_ and the SDK secret
// from the configuration, so it belongs after a finished build().
engine::Engine::Services AppGraph::makeEngineServices() const {
    engine::Engine::Services services;
    services.sdk = sdk_;
    services.runtime = runtime_;
    services.engineDataFetcher = makeDefaultEngineDataFetcher();
    services.user = makeUser();
    services.appPreference = makeAppPreferences();
    services.eventTracker = makeDefaultEventTracker();
    services.preservedPreferences = makePreferences();
    services.reachability = reachability_;
    services.appManager = tokens_;
    services.coreData = coreData_;
    services.clock = clock_;
    services.timers = timers_;
    services.protocolNotice = std::make_shared<settings::ProtocolNoticeSheet>();
    services.settings = engine::SdkSettings::from(
        *bundleConfiguration_, config_->value(platform::DeploymentConfig::kSdkSecretKey));
    return services;
}

// `from` goes only to the alerts, which are told the screen they belong to; the other dependencies
// are the same for each screen.
std::shared_ptr<account::UserAuthentication> AppGraph::makeDefaultUserAuthentication(
    kit::AppScreen from) const {
    account::UserAuthentication::Dependencies deps;
    deps.networkingManager = networking_;
    deps.preference = makePreferences();
    deps.user = makeUser();
    deps.appPreference = makeAppPreferences();
    deps.eventTracker = makeDefaultEventTracker();
    // Looked up at each use: this screen may be made before the SDK's first set-up.
    deps.credentials =
        std::make_shared<account::SdkCredentialStore>(account::SdkCredentialStore::ManagerLookup(
            [sdk = sdk_] { return sdk ? sdk->sharedManager() : nullptr; }));
    deps.auth = oauth_;
    deps.alerts = makeAccountAlerts(from);
    deps.tokens = tokens_;
    deps.decryptor = decryptor_;
    deps.secrets = secrets_;
    // Must equal the address given to the sign-in service in build(), hence the stored copy.
    deps.redirectUri = signInRedirectUri_;
    return account::UserAuthentication::create(std::move(deps));
}

std::shared_ptr<account::AccountAlerts> AppGraph::makeAccountAlerts(kit::AppScreen from) const {
    return std::make_shared<kit::KitAccountAlerts>(alertContext(), from, makeDefaultEventTracker());
}

// Gathers what an alert may need into one value. The wrappers are new at each call, while the
// presenter, workspace, timers and token store are the graph's own.
kit::AlertContext AppGraph::alertContext() const {
    kit::AlertContext context;
    context.presenter = presenter_;
    context.localizer = localizer_;
    context.eventTracker = makeDefaultEventTracker();
    context.user = makeUser();
    context.preservedPreferences = makePreferences();
    context.appPreferences = makeAppPreferences();
    context.appManager = tokens_;
    context.workspace = workspace_;
    context.webLinks = webLinks_;
    context.queryItems = queryItems_;
    context.linkSalt = config_->value(platform::DeploymentConfig::kLinkSalt);
    context.timers = timers_;
    context.vpn = vpnControls_;
    // Captures the clock itself, so the function keeps working if the context outlives the graph.
    context.referenceDateNow = [clock = clock_] {
        return platform::referenceDateSeconds(clock->now());
    };
    context.relauncher = relauncher_;
    context.signOut = [weak = self_](std::function<void(bool)> done) {
        // The locked pointer keeps the graph alive during the call. If the graph is already gone
        // the caller hears false instead of waiting for an answer, and an empty `done` is allowed
        // for.
        if (auto self = weak.lock()) {
            self->signOut(std::move(done));
        } else if (done) {
            done(false);
        }
    };
    return context;
}

// Fills only part of the record: the engine, presenter, notifier and window closing are set in
// signOut() alone. Code that finishes an interrupted sign-out must therefore not count on them.
void AppGraph::finishInterruptedSignOut() const {
    QoxVPNService::SignOut services;
    services.user = makeUser();
    services.analytics = std::make_shared<core::AnalyticsClientTracking>(analytics_);
    services.oauth = oauth_;
    services.tokens = tokens_;
    services.appPreferences = makeAppPreferences();
    QoxVPNService::finishInterruptedSignOut(services);
}

// The full sign-out, with its own engine and the means to show messages and close windows. The
// result reaches the caller through `done`, not as a return value.
void AppGraph::signOut(std::function<void(bool signedOut)> done) const {
    QoxVPNService::SignOut services;
    services.engine = makeDefaultEngine();
    services.user = makeUser();
    services.analytics = std::make_shared<core::AnalyticsClientTracking>(analytics_);
    services.oauth = oauth_;
    services.tokens = tokens_;
    services.appPreferences = makeAppPreferences();
    services.presenter = presenter_;
    services.notifier = notifier_;
    // Passed as a function, so logout() decides at which point the windows close.
    services.closePreferencesWindows = [] {
        settings::PreferencesWindowController::closePreferencesWindows();
    };
    QoxVPNService::logout(services, std::move(done));
}

std::string AppGraph::decoratedLink(core::WebLink link) const {
    return decorated(*webLinks_, *queryItems_, link);
}

// Reads the same clock, with the same conversion, as referenceDateNow in alertContext(), so the
// two values can be compared.
double AppGraph::referenceDateNow() const {
    return platform::referenceDateSeconds(clock_->now());
}

void AppGraph::finishCatalogueWrites() const {
    // Drains the worker shared by all the fetchers made here. The wait is bounded, so a write that
    // hangs cannot hold up the quit; when the time runs out, the rest is given up with a warning.
    if (!catalogueWorker_->drain(kCatalogueDrainBound)) {
        platform::Log::warning("AppGraph",
                               "The catalogue's queued writes did not finish in time; quitting "
                               "without them.");
    }
}

}  // namespace qox::app
