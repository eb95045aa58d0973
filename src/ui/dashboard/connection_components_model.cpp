/*
 * Builds the connect screen's analytics events and opens web pages through the workspace, checking
 * each service of the shared context for null before using it. The event methods assemble a JSON
 * object and pass it to track(), which drops the event silently when there is no tracker. The
 * renewal page goes through openDecorated(), which adds the query items first. The methods are
 * const and keep nothing between calls.
 */
#include "ui/dashboard/connection_components_model.h"

#include "platform/log.h"

namespace qox::dashboard {

using Event = core::EventTracker::Event;

namespace {

// Copies the caller's properties so that keys can be added. An array or plain value gives an empty
// object instead, because setting a string key on one would throw.
nlohmann::json startingWith(const std::optional<nlohmann::json>& properties) {
    return properties && properties->is_object() ? *properties : nlohmann::json::object();
}

}  // namespace

bool ConnectionComponentsModel::isSubscriptionExpired() const {
    const auto& user = services_.context.user;
    return user && user->status() == core::User::Status::Expired;
}

void ConnectionComponentsModel::track(Event event, nlohmann::json properties) const {
    if (services_.context.eventTracker) {
        services_.context.eventTracker->track(event, std::move(properties));
    }
}

void ConnectionComponentsModel::trackTroubleshootShown(
    const std::string& vpnState, bool isTimeout,
    const std::optional<nlohmann::json>& properties) const {
    auto json = startingWith(properties);
    // Written after the copy, so these values replace any the caller passed under the same keys.
    json["vpn_state"] = vpnState;
    json["is_timeout"] = isTimeout;
    track(Event::appViewTroubleshoot, std::move(json));
}

void ConnectionComponentsModel::trackTroubleshootStarted(
    const std::string& vpnState, const std::string& action,
    const std::optional<nlohmann::json>& properties) const {
    auto json = startingWith(properties);
    json["vpn_state"] = vpnState;
    json["action"] = action;
    track(Event::appStartTroubleshoot, std::move(json));
}

void ConnectionComponentsModel::trackTroubleshootCancelled(
    const std::optional<nlohmann::json>& properties) const {
    auto json = startingWith(properties);
    json["source"] = "topbar";
    track(Event::appCancelTroubleshoot, std::move(json));
}

void ConnectionComponentsModel::trackTopbarShown(
    const NotificationBarController::Notification& notification) const {
    // Absent button titles go out as empty strings, so both keys are present in each event. Title
    // "Offline" and message "Retry" become "Offline Retry".
    track(Event::appViewTopbar,
          {{"message", notification.title + " " + notification.message},
           {"primary_cta_title", notification.primaryButtonTitle.value_or("")},
           {"secondary_cta_title", notification.secondaryButtonTitle.value_or("")},
           {"persistent", notification.closeable}});
}

void ConnectionComponentsModel::trackTopbarClosed(const std::string& message,
                                                  const std::string& primaryTitle,
                                                  const std::string& secondaryTitle) const {
    // Each inner pair starts with a string, so the JSON library reads the braces as an object, not
    // an array.
    track(Event::appClickCloseTopbar, {{"message", message},
                                       {"primary_cta_title", primaryTitle},
                                       {"secondary_cta_title", secondaryTitle}});
}

bool ConnectionComponentsModel::openDecorated(const std::string& url) const {
    const auto& context = services_.context;
    if (!context.workspace) {
        platform::Log::line("Dashboard", "no workspace to open a page");
        return false;
    }
    std::string address = url;
    // Without query items the address is opened as given, but a failed decoration opens nothing.
    if (context.queryItems) {
        const auto decorated = context.queryItems->appendingAppQueryItems(url);
        if (!decorated) {
            platform::Log::line("Dashboard", "not a page address: " + url);
            return false;
        }
        address = decorated.value();
    }
    return context.workspace->openUrl(address);
}

void ConnectionComponentsModel::openRenewalPage() const {
    if (!services_.context.webLinks) {
        platform::Log::line("Dashboard", "no web links for the renewal page");
        return;
    }
    // The result can be ignored here: a missing workspace or unusable address has already been
    // logged.
    openDecorated(services_.context.webLinks->urlString(core::WebLink::Renewal));
}

}  // namespace qox::dashboard
