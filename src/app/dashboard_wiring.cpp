/*
 * Sets up the dashboard and the pages around it over one shared engine. registerDashboard() builds
 * the engine, its data fetcher, the alert context and the connect gate once, then passes them to
 * the feedback, dashboard, location, VPN settings and main-window registrations, so those pages
 * act on the same connection. The helpers before it each fill one group's services, mostly with
 * closures that make short-lived objects from the graph when a page asks. hideOnClose() stands
 * apart: it tells the close handler whether the window could be put away behind its tray menu.
 */
#include "app/dashboard_wiring.h"

#include "account/kill_dedicated_session_model.h"
#include "account/profile_model.h"
#include "catalogue/countries_model.h"
#include "ui/account/account_scenes.h"
#include "ui/dashboard/dashboard_scenes.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/main_window_engine.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/connect_gate.h"
#include "ui/kit/kit_connection_alerts.h"
#include "ui/kit/vpn_controls.h"
#include "ui/kit/window_registry.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/protocol_notice.h"
#include "ui/settings/logind_reboot.h"
#include "ui/settings/protocols_alert_view_controller.h"
#include "ui/settings/settings_registration.h"
#include "ui/settings/vpn_settings_scenes.h"
#include "ui/support/feedback_scenes.h"
#include "ui/support/support_ticket_request.h"

#include "engine/protocol_notice_presenter.h"
#include "platform/main_queue.h"

#include <QApplication>
#include <QWidget>

namespace qox::app {

namespace {

// Each hook makes a model for a single request and lets it go once the answer has been handled, so
// the tiles hold no model of their own.
dashboard::DashboardRecentTile::Hooks recentHooks(const std::shared_ptr<AppGraph>& g) {
    dashboard::DashboardRecentTile::Hooks hooks;
    hooks.checkDedicatedIPStatus = [g](const std::string& ip, auto completion) {
        catalogue::CountriesModel::Services services;
        services.networkingManager = g->networking();
        services.preference = g->makePreferences();
        services.appManager = g->tokens();
        services.clock = g->clock();
        auto model = catalogue::CountriesModel::create(std::move(services));
        // The model drops answers once it is gone: the request keeps it.
        model->checkDedicatedIPStatus(
            ip, [model, completion](Result<std::optional<bool>> status) { completion(status); });
    };
    // Turns the model's answer into a plain status: an error is passed on as it is, and an answer
    // without error counts as success whatever its bool says.
    hooks.killSession = [g](std::function<void(Status)> completion) {
        auto model =
            std::make_shared<account::KillDedicatedSessionModel>(g->networking(), g->makeUser());
        // The callback holds the model, which would otherwise have no owner once this hook
        // returns.
        model->killSession([model, completion](Result<bool> killed) {
            if (!killed) {
                completion(killed.error());
                return;
            }
            completion(success());
        });
    };
    return hooks;
}

// The notice that the selected protocol's system extension is not ready: the protocol alert
// sheet, from the location lists and from the engine's own refusal alike.
class ProtocolAlertNotice : public locations::WireGuardNotice,
                            public engine::ProtocolNoticePresenter {
  public:
    explicit ProtocolAlertNotice(std::shared_ptr<AppGraph> graph) : graph_(std::move(graph)) {}

    // Reads the selected protocol and the texts each time the sheet is shown, so it fits the
    // selection at that moment.
    void present(QWidget* parent) override {
        settings::showProtocolAlert(
            settings::wireGuardNoticeConfig(*graph_->localizer(),
                                            graph_->makePreferences()->selectedProtocol()),
            parent);
    }
    // The engine's own refusal may come from the SDK's threads; the sheet hops to the main queue.
    void showProtocolNotice(const std::string& title, const std::string& message,
                            const std::string& button) override {
        sheet_.showProtocolNotice(title, message, button);
    }

  private:
    std::shared_ptr<AppGraph> graph_;
    settings::ProtocolNoticeSheet sheet_;
};

// The explore page (the Locations tab) over the same engine and account check; its catalogue
// fetcher is made with the page, once the SDK has its inventory.
void registerLocations(const std::shared_ptr<AppGraph>& g,
                       const dashboard::DashboardServices& services,
                       const std::shared_ptr<catalogue::EngineFacade>& engine,
                       const std::shared_ptr<kit::ConnectGate>& gate,
                       const std::shared_ptr<ProtocolAlertNotice>& notice) {
    // Registers a function that builds the services, not the services themselves. The closure
    // keeps its own copy of the alert context and shares the engine, gate and notice with the
    // dashboard.
    locations::registerLocationScenes([g, context = services.context, engine, gate, notice] {
        locations::LocationServices places;
        places.countries.networkingManager = g->networking();
        places.countries.engine = engine;
        places.countries.engineDataFetcher = g->makeDefaultEngineDataFetcher();
        places.countries.preference = g->makePreferences();
        places.countries.eventTracker = g->makeDefaultEventTracker();
        places.countries.appManager = g->tokens();
        places.countries.alerts = std::make_shared<kit::KitConnectionAlerts>(context);
        // A plain pointer that owns nothing: the notification center has to outlive the page that
        // uses it.
        places.countries.center = &context.notificationCenter();
        places.countries.clock = g->clock();
        places.gate = gate;
        places.localizer = context.localizer;
        places.wireGuardNotice = notice;
        places.appPreferences = g->makeAppPreferences();
        return places;
    });
}

// The VPN settings, protocols and advanced pages over the same engine and controls.
void registerVpnSettings(const std::shared_ptr<AppGraph>& g, const kit::AlertContext& context,
                         const std::shared_ptr<engine::Engine>& engine,
                         const std::shared_ptr<catalogue::EngineDataFetcher>& fetcher) {
    // Preferences and the event tracker are passed as makers, while the engine and the fetcher are
    // the very objects the dashboard uses, so a setting changed here acts on the running
    // connection's engine.
    settings::VpnSettingsSceneServices pages;
    pages.makePreferences = [g] { return g->makePreferences(); };
    pages.makeAppPreferences = [g] { return g->makeAppPreferences(); };
    pages.makeEventTracker = [g] { return g->makeDefaultEventTracker(); };
    // Hands out a copy of the context as it was at registration, with catalogue and engine already
    // filled in.
    pages.alertContext = [context] { return context; };
    pages.vpn = std::make_shared<settings::KitVpnSdkCalls>(context.vpn, g->sdk());
    pages.catalogue = fetcher;
    pages.engine = engine;
    pages.timers = g->timers();
    pages.reboot = std::make_shared<settings::LogindReboot>();
    pages.localizer = g->localizer();
    pages.runtime = {settings::defaultRuntimeDirectory(),
                     g->config().value(platform::DeploymentConfig::kRuntimeSupportUrl)};
    settings::registerVpnSettingsScenes(std::move(pages));
}

// The troubleshooting page, the feedback button and its prompt over the same engine; their
// requests go through the one request layer.
void registerFeedback(const std::shared_ptr<AppGraph>& g,
                      const dashboard::DashboardServices& services,
                      const std::shared_ptr<engine::Engine>& engine) {
    support::FeedbackServices feedback;
    feedback.context = services.context;
    feedback.bundle = platform::Bundle::main();
    // Asks the engine on each call, so the feedback describes the connection as it is then.
    feedback.connectionInfo = [engine] { return engine->connectionInfo(); };
    feedback.clock = g->clock();
    // Weak, so that this closure alone does not keep the request layer alive.
    std::weak_ptr<api::Networking> networking = g->networking();
    feedback.accountCheck = [networking](nlohmann::json parameters, auto done) {
        auto requests = networking.lock();
        // With the request layer gone the check ends silently and done is not called, so a caller
        // cannot count on an answer.
        if (!requests) return;
        requests->post<account::LoginAPIResponseModel>(api::Endpoint::Login, std::move(parameters),
                                                       std::nullopt, std::move(done));
    };
    feedback.ticketPost =
        support::ticketRequest<support::ConnectionRatingModel::SubmitTicketAPIResponseModel>(
            g->networking());
    support::registerFeedbackScenes(std::move(feedback));
}

}  // namespace

// Must run once per graph set-up and before the scenes are opened. The order inside matters,
// because several structures are moved from or copied as soon as they are complete.
void registerDashboard(std::shared_ptr<AppGraph> g, std::function<void()> quit,
                       std::shared_ptr<dashboard::AppMenuActions> appMenu) {
    auto engineServices = g->makeEngineServices();
    auto notice = std::make_shared<ProtocolAlertNotice>(g);
    // Has to be set before the services are moved into the engine below; from then on the engine's
    // refusals and the location lists use the same notice.
    engineServices.protocolNotice = notice;
    // Copied out first, since the move on the next line leaves engineServices without it. The
    // alerts and the VPN settings thereby share the engine's own fetcher.
    auto fetcher = engineServices.engineDataFetcher;
    auto engine = std::make_shared<engine::Engine>(std::move(engineServices));

    // A copy of the graph's context, completed with the catalogue and the engine before it is
    // moved on. Pages that take services.context get both; the graph's own context is not changed
    // by this.
    kit::AlertContext context = g->alertContext();
    context.catalogue = fetcher;
    context.engine = engine;
    auto services = dashboard::makeDashboardServices(std::move(context), engine, g->notifier());
    // Makes a model for each refresh, so it reads the user and networking of that moment.
    services.refreshProfile = [g] {
        auto model = std::make_shared<account::ProfileModel>(g->networking(), g->makeUser());
        // The model stores the profile; the completion only keeps it alive until then.
        model->loadProfile([model](auto) {});
    };
    services.quitApplication = std::move(quit);
    services.appMenu = std::move(appMenu);
    // One gate for the dashboard, the locations and the main window. It gets a function for
    // alerts, so an alert is made only when one has to be shown.
    auto gate = std::make_shared<kit::ConnectGate>(
        g->makeUser(), [context = services.context] { return kit::Alert::make(context); });
    const auto portForwarding =
        dashboard::ConnectionDetailModel::portForwardingRequest(g->networking());
    // The add-on pages show as a sheet on the main window.
    const dashboard::ConnectionDetailModel::ShowAddonDialog showAddonDialog =
        [texts = ui::account::AccountTexts(g->localizer()), trust = g->webTrust()](
            const std::string& page, std::function<void(int)> done) {
            // The window is looked up when the dialog opens. It could not be captured here,
            // because the application adds its window to the registry only after this function has
            // returned.
            ui::account::openAddonDialog(texts, page, trust, std::move(done),
                                         kit::WindowRegistry::shared().firstWindow());
        };
    registerFeedback(g, services, engine);
    dashboard::registerDashboardScenes(services, gate, portForwarding, showAddonDialog);
    registerLocations(g, services, engine, gate, notice);
    registerVpnSettings(g, services.context, engine, fetcher);

    // Registered after the dashboard's scenes: its connect screen carries the main window's.
    dashboard::MainWindowServices main;
    // Copies the services, so they have to be complete by now, including the quit function and the
    // menu actions set above.
    main.dashboard = services;
    main.gate = gate;
    main.portForwarding = portForwarding;
    main.showAddonDialog = showAddonDialog;
    main.getConnectedInfo = dashboard::connectedInfoFrom(engine);
    main.connectedDate = dashboard::connectedDateFrom(g->sdk());
    main.recentHooks = recentHooks(g);
    // Queries the store on each call and keeps no list here.
    main.fetchNotifications = [g] {
        return g->coreData()->managedObjectContext().fetchAppNotifications();
    };
    main.accountHooks =
        dashboard::appMainHooksFrom(g->makeDefaultUserAuthentication(kit::AppScreen::Dashboard),
                                    g->sdk(), g->bundleConfiguration().packetTunnelIdentifier(),
                                    g->bundleConfiguration().wireguardPacketTunnelIdentifier());
    main.versionString = g->bundleConfiguration().versionWithBuild();
    main.notificationHooks.openPreferences = [] { settings::openPreferences(std::nullopt); };
    dashboard::registerMainWindowScenes(std::move(main));
    // By default Qt ends the application when its last window closes. That is switched off because
    // the application lives on behind its tray, and ending it is left to the quit request.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Returns true if the window was hidden and the application can stay in the background, and false
// if the caller has to quit instead.
bool hideOnClose(QWidget& window) {
    // The page has no meta-object of its own: it is found by name.
    const auto* page = dynamic_cast<const dashboard::AppMainViewController*>(
        window.findChild<QWidget*>(QStringLiteral("appMain")));
    // Covers three cases: no widget of that name, such as while the splash is showing; one of
    // another type; and a page that has no status menu. Hiding the window in these cases would
    // leave no menu to bring it back.
    if (!page || !page->statusMenu()) return false;
    window.hide();
    return true;
}

}  // namespace qox::app
