/*
 * Carries a location from a click to a connection attempt: the request is recorded, posted to the
 * center, then handed to the engine or the catalogue by server type. The outcome comes back
 * through one shared completion, which logs an error and moves to the main queue to choose an
 * alert. The origin travels along by copy and settles both what the record says and which refusals
 * are shown.
 */
#include "ui/dashboard/location_connector.h"

#include "catalogue/connection_request.h"
#include "platform/log.h"
#include "platform/main_queue.h"

namespace qox::dashboard {

using catalogue::ConnectionRequest;
using catalogue::ServerType;

catalogue::LastConnection LocationConnector::record(const catalogue::Server& server,
                                                    const ConnectOrigin& origin) {
    const auto via = ConnectionRequest::connectVia(server.type);
    auto record = ConnectionRequest::lastConnection(server, false, via);
    record.selectedInterface = origin.interface;
    record.selectedInterfaceScreen =
        server.type == ServerType::DedicatedIp ? origin.dedicatedScreen : origin.screen;
    return record;
}

void LocationConnector::connectToRecommended(ConnectOrigin origin) {
    if (const auto server = services_.recommendedServer()) {
        // The origin is this call's own copy, so the caller's stays as it was; the record and a
        // later alert both name Recommended.
        origin.interface = core::SelectedInterface::Recommended;
        connect(*server, origin);
    } else {
        if (services_.refreshRecommendedLocation) {
            services_.refreshRecommendedLocation();
        } else {
            platform::Log::warning("Dashboard", "no engine to ask for the recommended location");
        }
        // No list yet (an empty inventory or one still loading): a click must not look ignored.
        if (origin.beforeAlert) origin.beforeAlert();
        services_.alert()->show(services_.localized("dashboard.location.none"),
                                services_.localized("dashboard.location.none.message"));
    }
}

void LocationConnector::connect(const catalogue::Server& server, const ConnectOrigin& origin) {
    const auto lastConnection = record(server, origin);
    // Posted ahead of the checks below, so listeners hear of the request even when no engine or
    // catalogue can take it.
    services_.center().post(ConnectionRequest::kConnectionRequestedNotification, std::any(server));
    if (server.type == ServerType::Shortcut) return;

    const auto& context = services_.context;
    // The answer may come after this object is gone, so the completion keeps a connector of its
    // own alive, along with copies of the server and origin.
    auto self = std::make_shared<LocationConnector>(services_);
    auto completion = [self, server, origin](const std::optional<Error>& error) {
        if (!error) return;
        // Only account and location refusals have an alert: the rest must still leave a trace.
        platform::Log::line("Dashboard", "the connection was refused: " + error->domain + " " +
                                             std::to_string(error->code) + " " +
                                             error->localizedDescription);
        // The error is only borrowed for this call, so the queued task takes the plain number
        // instead.
        const long code = error->code;
        // The engine may answer on the SDK's thread; alerts belong on the main one.
        platform::MainQueue::async(
            [self, code, server, origin] { self->showRefusal(code, server, origin); });
    };
    if (!context.engine) {
        platform::Log::line("Dashboard", "no engine to connect with");
        return;
    }
    if (server.type == ServerType::FastestServer) {
        // A quick connect kept in the recents dials the fastest location again.
        context.engine->connect(catalogue::ConnectionRequest::smartConnectProperties(),
                                core::ConnectVia::SmartConnect, lastConnection, true, completion);
        return;
    }
    // A missing host list goes on as an empty one: the engine is still asked, and a refusal takes
    // the usual path.
    if (server.type == ServerType::DedicatedIp) {
        context.engine->connectDedicatedIP(
            server.hosts.value_or(std::vector<catalogue::DedicatedIPHost>{}), lastConnection,
            origin.dedicatedProtocolFlag, true, completion);
        return;
    }
    // Checked this late because the two kinds above need only the engine and must work without a
    // catalogue.
    if (!context.catalogue) {
        platform::Log::line("Dashboard", "no catalogue to connect with");
        return;
    }
    // Shortcut, fastest and dedicated servers have returned by now, so each type other than
    // Country takes the city path.
    if (server.type == ServerType::Country) {
        context.catalogue->connectCountry(server, context.engine, lastConnection, true, completion);
    } else {
        context.catalogue->connectCity(server, context.engine, lastConnection, true, completion);
    }
}

void LocationConnector::showRefusal(long code, const catalogue::Server& server,
                                    const ConnectOrigin& origin) const {
    // Each known code belongs to one of two groups, and each group has its own switch in the
    // origin.
    const bool account =
        code == ConnectionRequest::kNoSubscription || code == ConnectionRequest::kUserExpired ||
        code == ConnectionRequest::kUserDisabled || code == ConnectionRequest::kPasswordChanged ||
        code == ConnectionRequest::kMissingCredential;
    const bool location = code == ConnectionRequest::kOtherConnectionExists ||
                          code == ConnectionRequest::kSameLocationConnected;
    // With a default origin, kSameLocationConnected makes location true but locationRefusals is
    // false, so this returns before beforeAlert and no window is brought up for an alert that
    // won't come.
    if (!(account && origin.accountRefusals) && !(location && origin.locationRefusals)) return;
    if (origin.beforeAlert) origin.beforeAlert();
    auto alert = services_.alert();
    const auto via = ConnectionRequest::connectVia(server.type);
    switch (code) {
        case ConnectionRequest::kNoSubscription:
            alert->showNoSubscription();
            break;
        case ConnectionRequest::kUserExpired:
            alert->showUserExpired(kit::Alert::ExpirySource::connect);
            break;
        case ConnectionRequest::kUserDisabled:
            alert->showUserDisabled();
            break;
        case ConnectionRequest::kPasswordChanged:
            alert->showPasswordChanged(kit::AppScreen::Dashboard);
            break;
        case ConnectionRequest::kMissingCredential:
            alert->showMissingCredential();
            break;
        // Nothing is reconnected here: the alert receives the whole request, server included.
        case ConnectionRequest::kOtherConnectionExists: {
            kit::Alert::ConnectionRequest request;
            request.server = server;
            request.via = via;
            request.screen = core::SelectedInterfaceScreen::Dashboard;
            request.initiatedBy = core::ConnectionInitiatedBy::User;
            request.interface = origin.interface;
            request.dedicatedProtocolFlag = false;
            alert->showChangeOfConnection(std::move(request));
            break;
        }
        case ConnectionRequest::kSameLocationConnected:
            alert->showSameLocation(via, origin.interface, core::SelectedInterfaceScreen::Dashboard,
                                    server.name);
            break;
        // The filter above lets through only codes with a case here. A code added to a group
        // without its own case would run beforeAlert and then show nothing.
        default:
            break;
    }
}

}  // namespace qox::dashboard
