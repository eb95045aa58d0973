/*
 * Turns traffic samples, kill-switch reports and the account's port-forwarding reply into the
 * values the connection-detail panel observes, and opens the add-on pages. A status fetch goes
 * from fetchPortForwardingStatus through request_ to handlePortForwardingReply, which decodes and
 * tracks the reply, and ends in showPortForwardingStatus. Callbacks that outlast a call hold the
 * model weakly, so a shared_ptr has to own it before a fetch or an add-on offer starts; otherwise
 * weak_from_this is empty and the answers are dropped.
 */
#include "ui/dashboard/connection_detail_model.h"

#include "catalogue/server.h"
#include "platform/log.h"
#include "ui/kit/app_main_tab.h"

namespace qox::dashboard {

using Event = core::EventTracker::Event;
using Reply = ConnectionDetailModel::PortForwardingResponseModel;

namespace {

// The add-on dialog's Get button.
constexpr int kAddonAccepted = 1;

// Of a stored active add-on, only its slug matters here.
struct StoredAddon {
    std::optional<std::string> slug;
};

// nlohmann::json finds this function by argument-dependent lookup, so it has to stay in
// StoredAddon's namespace. A missing slug, or one that is not a string, leaves the field empty
// instead of throwing.
void from_json(const nlohmann::json& json, StoredAddon& addon) {
    const auto slug = json.find("slug");
    if (slug != json.end() && slug->is_string()) addon.slug = slug->get<std::string>();
}

}  // namespace

// Presence and type of each key are checked before any value is read, since get<T>() throws on
// another type and operator[] on a const object needs the key to exist.
Result<Reply> Reply::decode(const nlohmann::json& json) {
    const auto fail = [](const std::string& why) {
        // Code 1 is positive, so handlePortForwardingReply shows a malformed reply as
        // FailedToLoad; NetworkFailure is for negative codes.
        return Error{"PortForwarding", 1, "Malformed port-forwarding reply: " + why,
                     nlohmann::json::object()};
    };
    if (!json.is_object()) return fail("not an object");
    for (const char* key : {"open_all_ports", "block_all_ports", "block_all_ports_except"}) {
        if (!json.contains(key) || !json[key].is_boolean()) return fail(key);
    }
    for (const char* key : {"ports", "status", "expiry_date"}) {
        if (!json.contains(key) || !json[key].is_string()) return fail(key);
    }
    Reply reply;
    // The comparison is exact: "active" passes, while "Active" ends in the failure below.
    const auto status = json["status"].get<std::string>();
    if (status == "active") {
        reply.status = Status::Active;
    } else if (status == "disabled") {
        reply.status = Status::Disabled;
    } else if (status == "expired") {
        reply.status = Status::Expired;
    } else {
        return fail("status " + status);
    }
    reply.allOpened = json["open_all_ports"].get<bool>();
    reply.allBlocked = json["block_all_ports"].get<bool>();
    reply.blockAllExcept = json["block_all_ports_except"].get<bool>();
    reply.enabledPorts = json["ports"].get<std::string>();
    reply.expiryDate = json["expiry_date"].get<std::string>();
    return reply;
}

// Writes the same six keys that decode requires, so a reply can be encoded by
// portForwardingRequest and decoded again by handlePortForwardingReply.
nlohmann::json Reply::encode() const {
    // Indexed by the enum's value, so the order must follow Status: Expired is 2 and gives
    // "expired". A status added to the enum needs its entry here and its branch in decode.
    static constexpr const char* kStatus[] = {"active", "disabled", "expired"};
    return {{"open_all_ports", allOpened},
            {"block_all_ports", allBlocked},
            {"block_all_ports_except", blockAllExcept},
            {"ports", enabledPorts},
            {"status", kStatus[static_cast<int>(status)]},
            {"expiry_date", expiryDate}};
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. decode and encode spell the keys out themselves and have to be changed along with it.
const std::vector<std::string>& Reply::codingKeys() {
    static const std::vector<std::string> keys = {
        "open_all_ports", "block_all_ports", "block_all_ports_except",
        "ports",          "status",          "expiry_date"};
    return keys;
}

// The typed reply is turned back into JSON because Request carries JSON, which also lets another
// source stand in for the account API. The returned function shares ownership of the networking
// object.
ConnectionDetailModel::Request ConnectionDetailModel::portForwardingRequest(
    std::shared_ptr<api::Networking> networking) {
    return [networking](nlohmann::json parameters,
                        std::function<void(Result<nlohmann::json>)> completion) {
        if (!networking) {
            // This completes before the call returns, and the negative code makes the panel show
            // NetworkFailure.
            completion(Error{"Network", -1, "No request layer", nlohmann::json::object()});
            return;
        }
        networking->get<Reply>(api::Endpoint::PortForwarding, std::move(parameters), std::nullopt,
                               [completion](Result<Reply> reply) {
                                   if (reply) {
                                       completion(reply.value().encode());
                                   } else {
                                       completion(reply.error());
                                   }
                               });
    };
}

ConnectionDetailModel::PortForwardingStatus ConnectionDetailModel::portForwardingState(
    const Reply& reply) {
    // Status is tested before the flags: an expired add-on with open_all_ports set is
    // FailedToLoad, not AllOpened. Of the two flags, allOpened wins if both are set.
    if (reply.status != Reply::Status::Active) return PortForwardingState::FailedToLoad;
    if (reply.allOpened) return PortForwardingState::AllOpened;
    if (reply.allBlocked) return PortForwardingState::AllBlocked;
    return OpenPorts{reply.enabledPorts};
}

// The parameter is copied into services_, not moved, because model_ and links_ are still built
// from it afterwards.
ConnectionDetailModel::ConnectionDetailModel(DashboardServices services,
                                             Request requestPortForwarding,
                                             ShowAddonDialog showAddonDialog)
    : services_(services),
      request_(std::move(requestPortForwarding)),
      showAddonDialog_(std::move(showAddonDialog)),
      model_(services),
      links_(services.context.user, services.context.queryItems, services.context.linkSalt) {
    // iksStatus has no initial text, so the row is filled here rather than at the first
    // notification.
    showKillSwitchHold(services_.killSwitchHold ? services_.killSwitchHold()
                                                : engine::KillSwitchHold::Off);
}

void ConnectionDetailModel::killSwitchHoldChanged(const std::any& object) {
    // The pointer form of any_cast gives null for an empty object or another type, where the value
    // form would throw.
    const auto* hold = std::any_cast<engine::KillSwitchHold>(&object);
    if (!hold) return;
    // Posts from two threads may arrive out of order: the engine's current value wins.
    showKillSwitchHold(services_.killSwitchHold ? services_.killSwitchHold() : *hold);
}

void ConnectionDetailModel::showKillSwitchHold(engine::KillSwitchHold hold) {
    using Hold = engine::KillSwitchHold;
    const char* key = hold == Hold::Active      ? "dashboard.details.kill.switch.on"
                      : hold == Hold::NotActive ? "dashboard.details.kill.switch.not.active"
                                                : "dashboard.details.kill.switch.off";
    // Set before the text, so an observer of iksStatus already reads the matching warning.
    iksStatusWarning.set(hold == Hold::NotActive);
    iksStatus.set(services_.localized(key));
}

// A notification that yields no sample, or a sample that cannot be formatted, changes nothing, so
// the last figures stay on display.
void ConnectionDetailModel::engineDataTransmitted(const std::any& object) {
    const auto sample = services_.events.traffic(object);
    if (!sample) return;
    const auto texts = TrafficText::format(*sample, services_.decimalMark);
    if (!texts) return;
    dataIn.set(texts->dataIn);
    dataOut.set(texts->dataOut);
    dataInUnit.set(texts->dataInUnit);
    dataOutUnit.set(texts->dataOutUnit);
    // Number and unit above are two separate changes, between which a new number stands beside the
    // old unit. The joined text changes in one step: "1.5" and "MB" give "1.5 MB".
    dataInText.set(texts->dataIn + " " + texts->dataInUnit);
    dataOutText.set(texts->dataOut + " " + texts->dataOutUnit);
}

void ConnectionDetailModel::fetchPortForwardingStatus() {
    // Raised before the checks below, because each way out ends in showPortForwardingStatus, which
    // lowers it again.
    loadingPortForwardingStatus.set(true);
    const auto& user = services_.context.user;
    // These cases skip handlePortForwardingReply, so they show FailedToLoad without tracking a
    // failure event.
    if (!user || user->isUserNotMigratedToFA() || !request_) {
        showPortForwardingStatus(PortForwardingState::FailedToLoad);
        return;
    }
    nlohmann::json parameters = {{"username", user->vpnUsername()},
                                 {"uuid", user->uuid()},
                                 {"addon_status", "port_forwarding"}};
    // A strong pointer here would keep the model alive for as long as the request is pending.
    std::weak_ptr<ConnectionDetailModel> weak = weak_from_this();
    request_(std::move(parameters), [weak](Result<nlohmann::json> reply) {
        auto self = weak.lock();
        if (!self) return;
        // The inner callback may hold self strongly, since handlePortForwardingReply calls it
        // before returning and does not store it.
        self->handlePortForwardingReply(
            reply, [self](PortForwardingStatus status) { self->showPortForwardingStatus(status); });
    });
}

void ConnectionDetailModel::retryButton() {
    model_.track(Event::appClickRetryFirewallPolicies, nlohmann::json::object());
    fetchPortForwardingStatus();
}

void ConnectionDetailModel::handlePortForwardingReply(
    const Result<nlohmann::json>& reply,
    const std::function<void(PortForwardingStatus)>& completion) {
    // Joins a failed request and a malformed reply into one error path.
    Result<Reply> decoded = reply ? Reply::decode(reply.value()) : Result<Reply>(reply.error());
    if (decoded) {
        // Counts as a view whenever the reply decodes, even if its status is expired and the panel
        // then shows FailedToLoad.
        model_.track(Event::appViewFirewallPolicies, nlohmann::json::object());
        if (completion) completion(portForwardingState(decoded.value()));
        return;
    }
    const auto& error = decoded.error();
    model_.track(Event::appFailGetFirewallPolicies,
                 {{"reason", error.localizedDescription}, {"api_error_code", error.code}});
    if (completion) {
        // For example, -1 from a missing request layer gives NetworkFailure, and 1 from decode
        // gives FailedToLoad.
        completion(error.code < 0 ? PortForwardingState::NetworkFailure
                                  : PortForwardingState::FailedToLoad);
    }
}

void ConnectionDetailModel::showPortForwardingStatus(const PortForwardingStatus& status) {
    loadingPortForwardingStatus.set(false);
    if (const auto* ports = std::get_if<OpenPorts>(&status)) {
        portForwardingStatus.set(ports->ports);
        portForwardingStatusUpdated.set(true);
        return;
    }
    const char* key = nullptr;
    // OpenPorts has returned above, so std::get cannot throw here. NetworkFailure returns inside
    // the switch, and the other cases set key before it is used.
    switch (std::get<PortForwardingState>(status)) {
        case PortForwardingState::AllOpened:
            key = "connection.details.port.forwarding.all.opened";
            break;
        case PortForwardingState::AllBlocked:
            key = "connection.details.port.forwarding.all.blocked";
            break;
        case PortForwardingState::FailedToLoad:
            key = "connection.details.port.forwarding.failed.to.load";
            break;
        case PortForwardingState::NetworkFailure:
            // The last text stays; the retry button shows.
            portForwardingStatusUpdated.set(false);
            return;
    }
    portForwardingStatus.set(services_.localized(key));
    portForwardingStatusUpdated.set(true);
}

std::string ConnectionDetailModel::webLink(core::WebLink link) const {
    return services_.context.webLinks ? services_.context.webLinks->urlString(link) : std::string();
}

std::string ConnectionDetailModel::addonsURL() const {
    return links_.link(webLink(core::WebLink::Addons));
}

std::string ConnectionDetailModel::portForwardingURL() const {
    return links_.link(webLink(core::WebLink::PortForwarding));
}

std::string ConnectionDetailModel::getPortForwardingAddonURL() const {
    return links_.link(webLink(core::WebLink::GetPortForwardingAddon));
}

// Requires a signed-in user with a B2C account; a missing add-on list counts as not having it.
bool ConnectionDetailModel::hasPortForwardingAddon() const {
    const auto& context = services_.context;
    if (!context.user || !context.preservedPreferences) return false;
    if (!context.preservedPreferences->isB2C()) return false;
    const auto addons = context.user->activeAddons<StoredAddon>();
    if (!addons) return false;
    return std::any_of(addons->begin(), addons->end(), [](const StoredAddon& addon) {
        // Matches part of the slug, so "port_forwarding_monthly" would count too.
        return addon.slug && addon.slug->find("port_forwarding") != std::string::npos;
    });
}

nlohmann::json ConnectionDetailModel::addonProperties(const std::string& addon) const {
    return {{"selected_interface_screen", "Dashboard"},
            {"selected_interface", "connection_details"},
            {"addon", addon}};
}

bool ConnectionDetailModel::hasDedicatedIp() const {
    const auto& preferences = services_.context.preservedPreferences;
    return preferences && preferences->dedicatedServer<catalogue::Server>().has_value();
}

void ConnectionDetailModel::buyDedicatedIpButtonClicked() {
    const auto& preferences = services_.context.preservedPreferences;
    // An account that already holds a dedicated IP gets the information alert, with no event and
    // no offer.
    if (preferences && preferences->dedicatedServer<catalogue::Server>()) {
        services_.alert()->showDedicatedIPInfo();
        return;
    }
    model_.track(Event::appClickAddonDetails, addonProperties("Dedicated IP"));
    offerAddon(core::WebLink::DedicatedIPDetails, "Dedicated IP", addonsURL());
}

void ConnectionDetailModel::buyPortForwardingButtonClicked() {
    if (hasPortForwardingAddon()) {
        // An owner goes straight to the management page. This is the event that offerAddon sends
        // once the dialog is accepted, whereas opening the dialog sends appClickAddonDetails.
        model_.track(Event::appClickAddon, addonProperties("Port Forwarding"));
        if (services_.context.workspace) services_.context.workspace->openUrl(portForwardingURL());
        return;
    }
    model_.track(Event::appClickAddonDetails, addonProperties("Port Forwarding"));
    offerAddon(core::WebLink::PortForwardingDetails, "Port Forwarding",
               getPortForwardingAddonURL());
}

void ConnectionDetailModel::offerAddon(core::WebLink page, const std::string& addon,
                                       const std::string& purchaseUrl) {
    if (!showAddonDialog_) {
        platform::Log::line("Dashboard", "no add-on dialog");
        return;
    }
    std::string pageUrl = webLink(page);
    if (services_.context.queryItems) {
        // If the query items cannot be added, the dialog opens with the plain address.
        if (auto decorated = services_.context.queryItems->appendingAppQueryItems(pageUrl)) {
            pageUrl = decorated.value();
        }
    }
    std::weak_ptr<ConnectionDetailModel> weak = weak_from_this();
    // The add-on name and purchase address are captured by value, because the dialog may answer
    // after this method has returned and its reference parameters are gone.
    showAddonDialog_(pageUrl, [weak, addon, purchaseUrl](int response) {
        auto self = weak.lock();
        // Any answer but 1, such as -1001 for cancel, ends here without an event or a page.
        if (!self || response != kAddonAccepted) return;
        self->model_.track(Event::appClickAddon, self->addonProperties(addon));
        if (self->services_.context.workspace)
            self->services_.context.workspace->openUrl(purchaseUrl);
    });
}

void ConnectionDetailModel::showPreferencesScreen() {
    if (const auto& preferences = services_.context.preservedPreferences) {
        // Set before the post, so a handler that runs during it already finds the flag.
        preferences->setIsFromDetail(true);
    }
    services_.center().post(kit::AppMainViewController::kAppShowController,
                            std::any(kit::AppMainViewController::Tab::Prefences));
}

}  // namespace qox::dashboard
