/*
 * Assembles the support screens' services from the object graph, registers the screens, and opens
 * the support tab on request. Addresses, versions and the ticket data are read once when the
 * services are made, while the event tracker, the theme and the web views are reached through
 * callables at use. showSupportTab() steers the screens through posts on the default notification
 * centre.
 */
#include "app/support_wiring.h"

#include "platform/log.h"
#include "ui/account/web_views.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/theme.h"
#include "ui/support/os_version.h"
#include "ui/support/support_scenes.h"
#include "ui/support/support_view_controller.h"

namespace qox::app {

namespace {

// The module's support views; null when the module (or its entry) is missing.
const support::SupportWebViews* moduleWebViews() {
    using Entry = const support::SupportWebViews* (*)();
    // The static is initialised once, even with several threads, so the outcome is kept for the
    // process: a failed lookup is logged once and not tried again.
    static const support::SupportWebViews* views = [] {
        // The cast is unchecked, so the module's entry must have exactly the signature of Entry.
        auto entry = reinterpret_cast<Entry>(ui::account::webViewsEntry("qox_support_web_views"));
        const support::SupportWebViews* found = entry ? entry() : nullptr;
        if (!found) platform::Log::line("Support", "The support web views are unavailable");
        return found;
    }();
    return views;
}

}  // namespace

support::SupportServices makeSupportServices(const std::shared_ptr<AppGraph>& graph) {
    auto g = graph;
    support::SupportServices services;
    services.tickets.networkingManager = g->networking();
    services.tickets.user = g->makeUser();
    services.tickets.queryItems = g->queryItems();
    services.tickets.versionWithBuild = g->bundleConfiguration().versionWithBuild();
    services.tickets.osVersion = support::systemOsVersion();
    services.tickets.ticketsUrl = g->webLinks()->urlString(core::WebLink::Tickets);
    services.tickets.linkSalt = g->config().value(platform::DeploymentConfig::kLinkSalt);
    services.alerts = g->alertContext();
    services.workspace = g->workspace();
    services.makeEventTracker = [g] { return g->makeDefaultEventTracker(); };
    services.timers = g->timers();
    services.localizer = g->localizer();
    services.faqUrl = g->webLinks()->urlString(core::WebLink::WebsiteLight);
    services.supportCentreUrl = g->webLinks()->urlString(core::WebLink::SupportCentre);
    services.supportAnswersUrl = g->webLinks()->urlString(core::WebLink::SupportAnswers);
    services.isDark = [] { return kit::Theme::shared().isDark(); };
    // Taken out here so that the web view callable captures this value and not the graph pointer.
    const auto trust = g->webTrust();
    services.makeWebView = [trust](support::SupportWebViewSetup setup,
                                   QWidget* parent) -> support::SupportWebView* {
        const auto* views = moduleWebViews();
        setup.trust = trust;
        // Null is a normal result when the module is unavailable, so callers must handle it.
        return views ? views->make(setup, parent) : nullptr;
    };
    return services;
}

void registerSupport(const std::shared_ptr<AppGraph>& graph) {
    support::registerSupportScenes(makeSupportServices(graph));
}

bool showSupportTab(const AppGraph& graph, bool faq) {
    if (!graph.makeUser()->loggedIn()) return false;
    dashboard::StatusMenu::showApplication();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The tab is requested before its section. The payloads hold a Tab and a bool, and an
    // observer's std::any_cast must name exactly those types.
    center.post(kit::AppMainViewController::kAppShowController,
                std::any(kit::AppMainViewController::Tab::Support1));
    center.post(support::SupportViewController1::kShowFAQ, std::any(faq));
    return true;
}

}  // namespace qox::app
