/*
 * Builds the running application from the object graph and steers its life from first window to
 * exit. The constructor only registers factories and closures with the shared scene registry;
 * screens and their models are made later, when a scene is asked for. Control then passes from
 * start(), which shows the splash, to launch() after the first frame, which makes the tray's
 * handler and the delegate that runs the launch sequence. Quitting goes through requestQuit() or
 * terminate(), and both depend on whether the delegate exists yet and on the shared quitting_
 * flag. Closures that capture the wiring itself need it to outlive them, so the destructor empties
 * the scene registry.
 */
#include "app/app_wiring.h"

#include "account/login_model.h"
#include "account/profile_model.h"
#include "account/switch_account_model.h"
#include "app/network_launch_requests.h"
#include "app/qox_vpn_service.h"
#include "app/settings_wiring.h"
#include "app/support_wiring.h"
#include "core/language_manager.h"
#include "engine/engine_records.h"
#include "platform/connection_identifier.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/mime_apps.h"
#include "platform/process_memory.h"
#include "platform/qt/logind_power_assertion.h"
#include "platform/qt/scheme_handler.h"
#include "platform/qt/xdg_default_applications.h"
#include "sdk/inventory_records.h"
#include "ui/account/account_scenes.h"
#include "ui/account/account_switch_completion.h"
#include "ui/account/sign_in_windows.h"
#include "ui/account/sign_in_workspace.h"
#include "ui/account/web_views.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/kit_transformers.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/small_cells.h"
#include "ui/kit/theme.h"
#include "ui/kit/value_transformer_registry.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"
#include "ui/settings/update_view_controller.h"
#include "ui/support/support_scenes.h"

#include "core/analytics_client_tracking.h"

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLocale>
#include <QShortcut>
#include <QTimer>

#include <mutex>

namespace qox::app {

namespace {

// The application menu's actions as the tray offers them: the status-menu handler's, once the
// core set-up has made it.
class StatusMenuActions : public dashboard::AppMenuActions {
  public:
    // Takes a function instead of a pointer because this object is made in the AppWiring
    // constructor, while the handler it forwards to is made only in launch().
    explicit StatusMenuActions(std::function<StatusMenuOptionsHandler*()> handler)
        : handler_(std::move(handler)) {}
    void checkForUpdate() override { run(&StatusMenuOptionsHandler::checkForUpdate); }
    void contactSupport() override { run(&StatusMenuOptionsHandler::contactSupport); }
    void showFaq() override { run(&StatusMenuOptionsHandler::showFaq); }
    void logout() override { run(&StatusMenuOptionsHandler::logout); }

  private:
    // Looks the handler up anew for each action and calls the given member function on it. While
    // the lookup gives null the request is dropped with a log line; it is not queued for later.
    void run(void (StatusMenuOptionsHandler::*action)()) {
        if (auto* handler = handler_()) {
            (handler->*action)();
        } else {
            platform::Log::line("StatusMenu", "The application is still starting.");
        }
    }
    std::function<StatusMenuOptionsHandler*()> handler_;
};

// Numbers and dates follow the language picked in the app, not the system's.
void useLocaleOf(const core::Localizer& localizer) {
    // The default applies to QLocale objects constructed without arguments from now on; ones that
    // already exist keep their locale. When no language is stored, the manager's default language
    // is used.
    QLocale::setDefault(QLocale(QString::fromStdString(
        localizer.language().value_or(core::LanguageManager::kDefaultLanguage))));
}

}  // namespace

// The order of the steps matters: the language comes first, then the scene factories, then the
// window with its close handler and shortcuts. Nothing is shown here; start() does that.
AppWiring::AppWiring(std::shared_ptr<AppGraph> graph, Desktop desktop,
                     std::unique_ptr<MainWindow> window)
    : graph_(std::move(graph)), desktop_(std::move(desktop)), window_(std::move(window)) {
    // Most closures below take this copy, which shares ownership of the graph, and capture the
    // wiring itself only where they need its members or methods.
    auto g = graph_;
    // The stored language applies before the first screen is made.
    core::LanguageManager::shared();
    // Applied once by hand, because the observer registered next hears only of later changes.
    useLocaleOf(*g->localizer());
    languageObserver_ = platform::NotificationCenter::defaultCenter().addScopedObserver(
        core::LanguageManager::kLanguageDidChangeNotification, nullptr,
        platform::NotificationCenter::Delivery::MainQueue,
        [g](const platform::Notification&) { useLocaleOf(*g->localizer()); });

    registerScenes();
    registerSupport(graph_);
    // The connect screen restyles on "ThemeDidChangeNotification": the notifier posts it.
    kit::Theme::shared().notifier();
    // One object serves both the dashboard's menu and the settings' update check, so both reach
    // the same handler. At this point statusMenu_ is still null; the closure reads it on each
    // call.
    auto menuActions = std::make_shared<StatusMenuActions>([this] { return statusMenu_.get(); });
    registerDashboard(
        graph_, [this] { requestQuit(true); }, menuActions);
    // The update model is passed as a function, so registering the settings does not create it.
    // The sleep assertion is shared with the delegate's services in launch(), so a lock taken on
    // the settings page can be released from there.
    registerSettings(
        graph_, [menuActions] { menuActions->checkForUpdate(); }, [this] { return updateModel(); },
        sleepAssertion_);
    // The member already holds the window if the caller passed one with the splash on it; a window
    // made here stays hidden until start().
    if (!window_) window_ = std::make_unique<MainWindow>();
    // The dashboard's add-on dialog looks for its parent window in this registry when it opens.
    kit::WindowRegistry::shared().add(window_.get());
    // Once the event loop ends the process ends without destructors: the catalogue's queued
    // writes go to disk first.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window_.get(),
                     [g] { g->finishCatalogueWrites(); });
    // Returning true lets the window close and false keeps it. Once a quit has been granted the
    // close must pass, or the window would hold up the exit that was just allowed.
    window_->setCloseRequestHandler([this] {
        if (quitting_) return true;
        // Without a tray nothing could bring a hidden window back: closing quits instead.
        if (desktop_.trayAvailable() && hideOnClose(*window_)) return false;
        // The quit may be settled during this call or later. If the delegate answers at once, or
        // does not exist yet, quitting_ is already true and the close goes through; otherwise the
        // window stays until the delegate's callback ends the event loop.
        requestQuit(true);
        return quitting_;
    });
    installShortcuts();
}

// Needs window_ to be set. Both shortcuts are children of the window, so Qt deletes them together
// with it and no member has to hold them.
void AppWiring::installShortcuts() {
    // The keys the tray's menu shows work in the window too.
    auto* open = new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), window_.get());
    open->setObjectName(QStringLiteral("openAppShortcut"));
    QObject::connect(open, &QShortcut::activated, window_.get(),
                     [] { dashboard::StatusMenu::showApplication(); });
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), window_.get());
    quit->setObjectName(QStringLiteral("quitAppShortcut"));
    // Asks first, like the tray's quit, and is refused or granted by the same path.
    QObject::connect(quit, &QShortcut::activated, window_.get(), [this] { requestQuit(true); });
}

// The scene registry is shared by the process and its factories captured this object. They are
// dropped here, while the members they use still exist, so that no scene can be built through a
// wiring that is gone.
AppWiring::~AppWiring() {
    kit::SceneRegistry::shared().clear();
}

// Adds the account, update and splash scenes. The lambda below runs when the splash storyboard's
// initial scene is requested, so the services it gathers are made then and not during
// construction.
void AppWiring::registerScenes() {
    registerAccountScenes();
    registerUpdateScene();
    auto g = graph_;
    kit::SceneRegistry::shared().add(
        launch::SplashViewController::kStoryboard, launch::SplashViewController::kInitialScene,
        [g, this](QWidget* parent) -> QWidget* {
            launch::InitialModel::Services services;
            services.appPreferences = g->makeAppPreferences();
            services.preference = g->makePreferences();
            services.user = g->makeUser();
            services.engine = g->makeDefaultEngine();
            // Receives functions that make the preferences and the user, in place of ready
            // objects; each holds its own share of the graph.
            services.requests = std::make_shared<NetworkLaunchRequests>(
                g->networking(), [g] { return g->makeAppPreferences(); },
                [g] { return g->makeUser(); });
            services.timers = g->timers();
            services.alerts = g->alertContext();
            services.restoreTokens = [g] { g->tokens()->restoreTokens(); };
            // Goes through logout(), so a sign-out during launch also schedules the memory
            // clean-up.
            services.signOut = [this] { logout(); };
            services.settleMemory = [this] { settleMemory(); };
            // The kit's transformers; the dashboard, location and support folders register
            // theirs with their scenes.
            services.registerValueTransformers = [g] {
                kit::KitTransformerServices transformers;
                transformers.localizer = g->localizer();
                // Reduces either a full connection record or a bare state to the state's number.
                // The pointer form of any_cast yields null on a type mismatch instead of throwing,
                // so a value holding, say, a std::string fails both tests and gives nullopt.
                transformers.connectionState = [](const std::any& value) -> std::optional<int> {
                    if (const auto* info = std::any_cast<engine::ConnectionInfo>(&value)) {
                        return static_cast<int>(info->state);
                    }
                    if (const auto* state = std::any_cast<engine::EngineConnectionState>(&value)) {
                        return static_cast<int>(*state);
                    }
                    return std::nullopt;
                };
                kit::registerKitTransformers(kit::ValueTransformerRegistry::shared(),
                                             std::move(transformers));
                support::registerSupportTransformers();
            };
            services.runningVersion = g->bundleConfiguration().shortVersion();
            services.bundleDataStoreVersion = g->bundleConfiguration().dataStoreVersion();
            return new launch::InitialViewController(std::move(services), parent);
        });
}

// Makes a new set of services on each call and changes no member. launch() copies the same fields
// into the tray menu, so a change here affects the tray's check as well as those started from the
// settings.
launch::ManualUpdateCheck::Services AppWiring::updateCheckServices() const {
    auto g = graph_;
    launch::ManualUpdateCheck::Services check;
    check.engine = g->makeDefaultEngine();
    check.alerts = g->alertContext();
    // Preferences are made when a check runs, not when the services are assembled. The completion
    // is moved on, so it must not be used here afterwards.
    check.checkForUpdate = [g](bool silent, auto completion) {
        QoxVPNService::checkForUpdate(silent, *g->networking(), g->makeAppPreferences(),
                                      std::move(completion));
    };
    // Returns a factory and not a widget: the view is built only when a parent is supplied for it.
    // The message is captured by value because the reference passed in may be gone by then.
    check.updateView = [](const std::string& message) {
        return kit::AlertAccessory{kit::AccessoryFactory([message](QWidget* parent) {
            auto* view = new kit::UpdateView(parent);
            view->setMessage(message);
            return static_cast<QWidget*>(view);
        })};
    };
    check.preference = g->makePreferences();
    return check;
}

// The first call builds the model and later calls return the same pointer, which is how the update
// window and the settings come to share one download. Configuration values read below are
// therefore fixed at first use.
std::shared_ptr<settings::UpdateModel> AppWiring::updateModel() {
    if (updateModel_) return updateModel_;
    auto g = graph_;
    settings::UpdateModel::Services services;
    services.preference = g->makePreferences();
    services.eventTracker = g->makeDefaultEventTracker();
    services.engine = g->makeDefaultEngine();
    services.downloads = std::make_shared<settings::NetworkingUpdateDownloads>(g->networking());
    services.verifier = std::make_shared<settings::WorkerPackageVerifier>(
        g->config().value(platform::DeploymentConfig::kUpdateSigningCaFile));
    services.applications = std::make_shared<platform::XdgDefaultApplications>();
    services.workspace = g->workspace();
    services.alerts = g->alertContext();
    // The installer takes over: the app ends without asking.
    services.quit = [this] { requestQuit(false); };
    services.runningVersion = g->bundleConfiguration().shortVersion();
    // The configured value is a bare host name, so the scheme is put in front here.
    services.defaultReleaseNote =
        "https://" + g->config().value(platform::DeploymentConfig::kWebHost);
    updateModel_ = settings::UpdateModel::create(std::move(services));
    return updateModel_;
}

// updateModel() is called inside the factory, so opening the window is what creates the model,
// unless the settings have already done so.
void AppWiring::registerUpdateScene() {
    auto g = graph_;
    kit::SceneRegistry::shared().add(
        settings::UpdateViewController::kStoryboard, settings::UpdateViewController::kScene,
        [g, this](QWidget* parent) -> QWidget* {
            return new settings::UpdateViewController(
                updateModel(), settings::SettingsTexts(g->localizer()),
                [trust = g->webTrust(), workspace = g->workspace()](QWidget* host) -> QWidget* {
                    // The web views can be unavailable, in which case the pointer is null and the
                    // page maker returns null in place of a widget. The caller has to cope with
                    // having no page.
                    const auto* views = ui::account::loadWebViews();
                    auto openInBrowser = [workspace](const std::string& url) {
                        workspace->openUrl(url);
                    };
                    return views ? views->pageView(trust, openInBrowser, host) : nullptr;
                },
                parent);
        });
}

// Fills a set of maker functions and hands them over at the end. Each maker runs later, when its
// screen needs a model, and so captures the graph by value.
void AppWiring::registerAccountScenes() {
    namespace ui = qox::ui::account;
    auto g = graph_;
    ui::AccountSceneMakers makers;
    makers.texts = ui::AccountTexts(g->localizer());
    makers.trust = g->webTrust();
    const auto trust = makers.trust;
    // Each call assembles a separate sign-in: authentication flow, browser pages, code grant and
    // screen model. They are built in that order because each takes the earlier ones as
    // dependencies.
    makers.signIn = [g, trust, this]() -> std::shared_ptr<ui::SignInScreenModel> {
        auto alerts = g->makeAccountAlerts(kit::AppScreen::Login);
        auto flow = g->makeDefaultUserAuthentication(kit::AppScreen::Login);
        // The embedded view reports to the screen, which is made after its grant.
        auto screen = std::make_shared<std::weak_ptr<ui::SignInScreenModel>>();
        ui::SignInWorkspace::Dependencies opener;
        // The sign-in asks for the browser itself, so nothing asks again while opening.
        opener.desktop = g->desktop();
        // The same question every other link asks of the desktop.
        opener.hasDefaultBrowser = [](std::function<void(bool)> answered) {
            answered(platform::desktopOpensScheme("https"));
        };
        // Asked at the moment of signing in, not when this closure is made, so it reflects the
        // registration that launch() attempts after the first frame.
        opener.handlesSignInLinks = [this] { return schemeHandler_.isDefault(); };
        // Shared by the two closures that open and close embedded views, so that closeAll()
        // reaches the windows that were added on opening.
        auto windows = std::make_shared<ui::SignInWindows>();
        opener.openEmbedded = [g, trust, screen, windows, this](const std::string& url) {
            return windows->add(ui::openEmbeddedSignIn(
                url, g->signInRedirectUri(), trust,
                [g, this](const std::string& redirect) {
                    // An embedded view's redirect enters by the same receiver as one that comes
                    // from the browser through the socket or the command line, so the rest of the
                    // sign-in need not tell them apart.
                    g->signInRedirects()->deliver(redirect);
                    settleMemory();
                },
                [screen] {
                    // Does nothing if the screen's model is already gone, since the weak pointer
                    // then locks to null.
                    if (auto model = screen->lock()) model->cancelSignIn();
                },
                window_.get()));
        };
        opener.closeEmbedded = [windows] { windows->closeAll(); };
        // The grant and the two page closures further down share this one workspace, so closing
        // the pages acts on what the grant opened. The opener is moved from here and must be
        // complete before this line.
        auto pages = std::make_shared<ui::SignInWorkspace>(std::move(opener));
        qox::account::CodeGrant::Dependencies grant;
        grant.workspace = pages;
        grant.authorizeTemplate = g->webLinks()->urlString(core::WebLink::SignIn);
        grant.redirectUri = g->signInRedirectUri();
        grant.appQueryItems = g->queryItems();
        // Read when the grant asks for it, so a language changed after the screen was made is
        // used; with none stored it is "en".
        grant.language = [g] { return g->localizer()->language().value_or("en"); };

        ui::SignInScreenModel::Dependencies deps;
        deps.userAuthentication = flow;
        // Gets the same flow and alerts as the screen itself, so both work on one authentication
        // attempt.
        deps.loginModel =
            qox::account::LoginModel::create({g->makePreferences(), g->makeUser(), flow, alerts});
        deps.grant = std::make_shared<qox::account::CodeGrant>(std::move(grant));
        deps.alerts = alerts;
        deps.launchAlerts = g->makeAccountAlerts(kit::AppScreen::Dashboard);
        deps.timers = g->pacingTimers();
        deps.signOut = [this] { logout(); };
        deps.appPreferences = g->makeAppPreferences();
        deps.dataStoreVersion = g->bundleConfiguration().dataStoreVersion();
        deps.openSignUp = [g] {
            g->workspace()->openUrl(g->decoratedLink(core::WebLink::Pricing));
        };
        deps.closeSignInPages = [pages] { pages->closePages(); };
        deps.askDesktop = [pages](std::function<void()> ready) {
            pages->askForBrowser(std::move(ready));
        };
        // The box made earlier is filled once the model exists. It holds a weak pointer on
        // purpose: the model owns the grant, the grant owns the pages, and the pages own the
        // closure with the box, so a strong pointer would close the circle and keep them all
        // alive.
        auto model = ui::SignInScreenModel::create(std::move(deps));
        *screen = model;
        // Attached only after the model is complete, since a redirect delivered to it needs the
        // finished grant.
        g->signInRedirects()->attach(model);
        return model;
    };
    makers.switchAccount = [g] {
        return std::make_shared<qox::account::SwitchAccountModel>(g->makePreferences(),
                                                                  g->makeUser());
    };
    makers.switchAccountDelegate =
        [g]() -> std::shared_ptr<qox::account::AccountSelectionDelegate> {
        ui::AccountSwitchCompletion::Dependencies deps;
        // A function, so the authentication flow is made when the switch needs it and not together
        // with the delegate.
        deps.userAuthentication = [g] {
            return g->makeDefaultUserAuthentication(kit::AppScreen::Dashboard);
        };
        deps.profile = std::make_shared<qox::account::ProfileModel>(g->networking(), g->makeUser());
        deps.alerts = g->makeAccountAlerts(kit::AppScreen::Dashboard);
        return ui::AccountSwitchCompletion::create(std::move(deps));
    };
    makers.profile = [g, this] {
        ui::ProfileScreenModel::Dependencies deps;
        deps.model = std::make_shared<qox::account::ProfileModel>(g->networking(), g->makeUser());
        deps.preservedPreferences = g->makePreferences();
        // The same sign-out as the tray's and the sign-in screen's.
        deps.signOut = [this] { logout(); };
        deps.timers = g->timers();
        deps.openMemberArea = [g] {
            g->workspace()->openUrl(g->decoratedLink(core::WebLink::MemberArea));
        };
        return ui::ProfileScreenModel::create(std::move(deps));
    };
    // Holds only the localizer and looks the text up on each call, so no translated string is
    // stored in the closure. Both refer-a-friend makers take a copy.
    auto localized = [localizer = g->localizer()](const std::string& key) {
        return localizer->string(key);
    };
    // The model's dependencies are given by position: networking, preferences, event tracker, site
    // address, text lookup. Changing the order of the fields in that struct means changing it here
    // too.
    makers.referFriend = [g, localized] {
        ui::ReferFriendViewController::Dependencies deps;
        deps.model = ui::ReferFriendModel::create(
            {g->networking(), g->makePreferences(), g->makeDefaultEventTracker(),
             "https://" + g->config().value(platform::DeploymentConfig::kWebHost), localized});
        deps.workspace = g->workspace();
        deps.timers = g->timers();
        // The page the screen's "learn more" promises: the renewal page.
        deps.learnMoreUrl = g->decoratedLink(core::WebLink::Renewal);
        return deps;
    };
    makers.referFriendBanner = [g, localized] {
        return std::make_shared<ui::ReferFriendBannerModel>(
            localized, g->makeDefaultEventTracker(), platform::NotificationCenter::defaultCenter());
    };
    // Falls back to the plain page address if the app's query items cannot be appended, so the
    // link opens either way.
    makers.openDeviceUrl = [g](const std::string& page) {
        auto decorated = g->queryItems()->appendingAppQueryItems(page);
        g->workspace()->openUrl(decorated ? decorated.value() : page);
    };
    // Copies openDeviceUrl as it is now, so that maker has to be set before this line. The path
    // follows the host directly and must bring its own leading slash: "/devices" works, while
    // "devices" would run into the host name.
    makers.openDevicePath = [g, open = makers.openDeviceUrl](const std::string& path) {
        open("https://" + g->config().value(platform::DeploymentConfig::kWebHost) + path);
    };
    makers.killDedicatedSession = [g] {
        return std::make_shared<qox::account::KillDedicatedSessionModel>(g->networking(),
                                                                         g->makeUser());
    };
    ui::registerAccountScenes(std::move(makers));
}

// Redirects arrive in two ways: from a later start through the socket, for as long as channel_
// lives, and from this process's own arguments, read once at the end.
void AppWiring::receiveSignInRedirects(const std::vector<std::string>& arguments,
                                       const std::string& socketPath) {
    auto redirects = graph_->signInRedirects();
    channel_ = std::make_unique<platform::SingleInstanceChannel>();
    // Set before listening starts, so a request to show the window that comes in straight away
    // finds its handler.
    channel_->setShowHandler([] { dashboard::StatusMenu::showApplication(); });
    if (auto listening = channel_->listen(
            [redirects, this](const std::string& url) {
                // The address carries the code and state: it is never logged.
                platform::Log::line("SignIn", "A sign-in redirect arrived from another start.");
                redirects->deliver(url);
                // The browser that handed it over is in front: the sign-in goes on in our window.
                dashboard::StatusMenu::showApplication();
                settleMemory();
            },
            socketPath);
        !listening) {
        // Failing to listen is not fatal. The application runs on without redirects from later
        // starts, and the one in its own arguments is still delivered below.
        platform::Log::line("SignIn", "Not taking redirects from later starts: " +
                                          listening.error().localizedDescription);
    }
    if (auto url = platform::SingleInstanceChannel::urlArgument(arguments)) {
        redirects->deliver(*url);
        settleMemory();
    }
}

// Static because it is called by the default initializer of schemeHandler_, before the constructor
// body has run.
platform::SchemeHandler::Options AppWiring::schemeHandlerOptions() {
    platform::SchemeHandler::Options options;
    options.scheme = "b2bqoxvpn";
    options.entryName = "QoxVPN.desktop";
    // Qt knows this path only once the application object exists, so that object has to be created
    // before the wiring.
    options.executable = QCoreApplication::applicationFilePath().toStdString();
    return options;
}

// Runs after the first frame and at most once. It takes the instance claim and registers the link
// handler, then makes the status-menu handler, and only then creates and starts the delegate, so
// the tray's actions already work while the launch sequence runs.
void AppWiring::launch() {
    if (launched_) return;
    launched_ = true;
    auto g = graph_;
    // Claimed after the first frame, which need not wait for the session bus: a second start
    // meanwhile still finds this one through the single-instance socket.
    if (instanceClaim_) instanceClaim_();
    // The browser's sign-in answer comes back only through the desktop's link handler.
    if (auto registered = schemeHandler_.registerForUser(); !registered) {
        // Only logged: the launch continues, and a sign-in asks the handler for its state again
        // through isDefault().
        platform::Log::line(
            "SignIn", "Sign-in links are not ours: " + registered.error().localizedDescription);
    }
    StatusMenuOptionsHandler::Services menu;
    // Later set-ups find the listener running, as a restarted listener would be; the watch
    // is a Qt object, so it starts on the main thread.
    auto listening = std::make_shared<std::once_flag>();
    // The flag sits behind a shared pointer because a once_flag cannot be copied, whereas the
    // closure can; its copies then still count as one. However often it is called, one start of
    // the listener is queued.
    menu.startReachability = [g, listening] {
        std::call_once(*listening, [g] {
            platform::MainQueue::async([g] { g->networking()->startListening(g->reachability()); });
        });
    };
    menu.initializeAnalytics = [g] {
        g->analytics()->initialize(
            g->config().value(platform::DeploymentConfig::kAnalyticsProjectToken),
            std::chrono::seconds(60));
    };
    // Copied field by field, so the tray runs the same check as the settings pages.
    auto updateCheck = updateCheckServices();
    menu.engine = updateCheck.engine;
    menu.alerts = updateCheck.alerts;
    menu.checkForUpdate = updateCheck.checkForUpdate;
    menu.updateView = updateCheck.updateView;
    menu.preference = updateCheck.preference;
    menu.supportAnswersUrl = [g] { return g->decoratedLink(core::WebLink::SupportAnswers); };
    menu.websiteLightUrl = [g] { return g->decoratedLink(core::WebLink::WebsiteLight); };
    menu.showSupportTab = [g](bool faq) { return showSupportTab(*g, faq); };
    menu.workspace = g->workspace();
    menu.logout = [this] { logout(); };
    // From here on StatusMenuActions finds a handler and stops dropping requests.
    statusMenu_ = std::make_unique<StatusMenuOptionsHandler>(std::move(menu));
    // Services the sequence may need repeatedly or late are passed as functions, the rest as
    // objects or values read now. The version, the bundle identifiers and the helper's reply wait
    // are therefore fixed at launch.
    AppDelegate::Services sequence;
    sequence.engine = g->makeDefaultEngine();
    sequence.makeEventTracker = [g] { return g->makeDefaultEventTracker(); };
    sequence.defaults = g->defaults();
    sequence.makeUser = [g] { return g->makeUser(); };
    sequence.makePreferences = [g] { return g->makePreferences(); };
    sequence.appManager = g->tokens();
    sequence.workspace = g->workspace();
    sequence.distributed = g->distributed();
    sequence.loginItem = g->loginItem();
    sequence.sleepWatcher = g->sleepWatcher();
    sequence.timers = g->timers();
    sequence.presenter = g->presenter();
    sequence.referenceDateNow = [g] { return g->referenceDateNow(); };
    sequence.newConnectionIdentifier = [g] {
        return platform::newConnectionIdentifier(*g->clock());
    };
    sequence.startLanguage = [] { core::LanguageManager::shared(); };
    sequence.forceDarkAppearance = [] {
        kit::Theme::shared().setAppearance(kit::Theme::Appearance::Dark);
    };
    // The fetcher is captured by its own callback, which keeps it alive until the answer arrives.
    // The callback passes the list on only on success; after a failure delivered is never called,
    // so nothing may wait for it.
    sequence.fetchCountries = [g](auto delivered) {
        auto fetcher = g->makeDefaultEngineDataFetcher();
        fetcher->fetchCountries([fetcher, delivered](Result<std::vector<sdk::Country>> countries) {
            // A failed fetch only logs: the cache stays empty until a later fill.
            if (!countries) {
                platform::Log::line("AppDelegate", "Country fetch failed: " +
                                                       countries.error().localizedDescription);
                return;
            }
            delivered(countries.value());
        });
    };
    sequence.saveContext = [g] { g->coreData()->saveContext(); };
    // Shares the assertion itself and not the wiring. It is the same object the settings page
    // holds, so releasing it here ends a lock taken there.
    sequence.releaseSleepAssertion = [sleep = sleepAssertion_] { sleep->release(); };
    sequence.holdSleepAssertion = [sleep = sleepAssertion_] { return sleep->hold(); };
    sequence.versionWithBuild = g->bundleConfiguration().versionWithBuild();
    sequence.applicationBundleIdentifier = g->bundleConfiguration().applicationBundleIdentifier();
    sequence.launcherBundleIdentifier = g->bundleConfiguration().launcherBundleIdentifier();
    sequence.helperReplyWait = g->sdk()->firewallManager().replyWait();
    // Stored before the launch sequence begins: a quit requested while that runs then goes through
    // the delegate, instead of the direct exit requestQuit() takes when there is none.
    delegate_ = std::make_shared<AppDelegate>(std::move(sequence));
    delegate_->applicationDidFinishLaunching();
    settleMemory();
}

// Repairs stored state first, then puts the splash on screen, then schedules launch(). The first
// two calls must stay ahead of the window, because screens read what they correct.
void AppWiring::start() {
    // Before anything reads the account: a sign-out an earlier run could not finish is finished.
    graph_->finishInterruptedSignOut();
    // Before any screen reads the recents: a location stored by an earlier release under a
    // city id shows its country from the first frame.
    graph_->makeDefaultEngineDataFetcher()->repairQuickConnectCodes();
    // The executable shows its splash before the graph exists (makeSplashWindow()): that one is
    // taken over, and given the timers for its hand-over now.
    launch::SplashViewController* splash = nullptr;
    // Looks only at the window's direct children. A failed cast resets the pointer to null, so
    // after the loop it is either the splash that was found or null.
    for (QObject* child : window_->children()) {
        if ((splash = dynamic_cast<launch::SplashViewController*>(child))) break;
    }
    // Remembered now, since the pointer is set in both cases after the next step.
    const bool takenOver = splash != nullptr;
    if (!takenOver) {
        splash = new launch::SplashViewController(graph_->pacingTimers(), window_.get());
        window_->setContent(splash);
    }
    if (!window_->isVisible()) window_->show();
    splash->viewDidLoad();
    // A splash made above received its timers in the constructor; only one taken over still needs
    // them.
    if (takenOver) splash->handOverLater(graph_->pacingTimers());
    platform::Log::line("AppDelegate", "Main window shown.");
    // The outside services are set up, and the launch sequence runs, once the first frame is
    // on screen; a window that never paints (hidden) gets them shortly after anyway.
    window_->afterFirstFrame([this] { launch(); }, std::chrono::milliseconds(500));
}

// Ends the loop in one of three ways: directly when there is no delegate, directly when the
// delegate answers now, or later from the callback. A request made after a quit was granted does
// nothing.
void AppWiring::requestQuit(bool ask) {
    if (quitting_) return;
    if (!delegate_) {
        // Nothing is set up yet: nothing to disconnect.
        quitting_ = true;
        desktop_.endEventLoop();
        return;
    }
    // A refusal leaves quitting_ false, so the application runs on and a later request asks
    // afresh.
    const auto reply = delegate_->applicationShouldTerminate(ask, [this](bool terminate) {
        if (!terminate) return;
        quitting_ = true;
        desktop_.endEventLoop();
    });
    // With this answer the exit happens here; with other answers the callback above decides.
    if (reply == AppDelegate::TerminateReply::now) {
        quitting_ = true;
        desktop_.endEventLoop();
    }
}

// Unlike requestQuit(), this cannot be refused and does not stop at quitting_, so a signal still
// works while an ordinary quit is waiting for its answer.
void AppWiring::terminate() {
    // An alert may refuse to close (one without a declining button), which would veto a
    // quit() and leave every later signal unanswered: alerts are ended here, and the exit
    // does not ask the windows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visible dialogs only; other top-level widgets, the main window among them, are left
        // alone.
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->done(kit::AlertSpec::kAborted);
        }
    }
    // Sets quitting_ first so that the close handler lets the window go, then ends the event loop
    // with exit code 0.
    const auto end = [this] {
        quitting_ = true;
        QCoreApplication::exit(0);
    };
    // Covers a signal before launch() has made the delegate, and a second signal during the
    // wind-down. In both cases nothing is waited for.
    if (terminating_ || !delegate_) {
        end();
        return;
    }
    // Set before the delegate is called, so that a signal handled during that call already takes
    // the direct way out.
    terminating_ = true;
    // The signal's quit is not a question: whatever the wind-down answers, the app ends.
    if (delegate_->applicationShouldTerminate(false, [end](bool) { end(); }) ==
        AppDelegate::TerminateReply::now) {
        // The delegate had nothing to wait for. Otherwise its callback calls end() whatever value
        // it brings.
        end();
    }
}

// The tray, the splash, the sign-in screen and the profile page come here, so what must follow
// each sign-out belongs in this method.
void AppWiring::logout() {
    graph_->signOut();
    settleMemory();
}

// Restarts a three-second single-shot timer, so calls close together lead to one clean-up. Calls
// at 0 s and 2 s, for example, make it run once, at 5 s.
void AppWiring::settleMemory() {
    if (settleTimer_ == nullptr) {
        // Made at first use as a child of the window, which deletes it; settleTimer_ only points
        // to it.
        settleTimer_ = new QTimer(window_.get());
        settleTimer_->setSingleShot(true);
        QObject::connect(settleTimer_, &QTimer::timeout, [] {
            // Unused icons go first, so that the memory they give up can be part of what is
            // returned next.
            kit::Icons::shared().dropUnused();
            if (platform::returnFreedMemory()) {
                platform::Log::debug("AppDelegate", "Freed heap returned to the system.");
            }
        });
    }
    // Long enough for the next screen's requests and layout to be done with their scratch.
    settleTimer_->start(std::chrono::seconds(3));
}

}  // namespace qox::app
