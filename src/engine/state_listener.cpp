/*
 * Translates the SDK's reports into state notifications, stored preferences, analytics events and
 * kill-switch steps. Each report method updates the stored records first where observers or later
 * steps rely on them, then posts a ConnectionInfo on the notification center. A connection marks
 * the kill switch as not active; the connected location, reported separately, arms the delayed
 * enable, and a disconnection closes or cancels it. Delayed work captures copies of the services
 * and the runtime instead of the listener, so it does not depend on this object still being there.
 */
#include "engine/state_listener.h"

#include "core/app_error.h"
#include "engine/helper_comunicator.h"
#include "engine/kill_switch_loader.h"
#include "platform/connection_identifier.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "sdk/connection_manager.h"
#include "sdk/sdk_errors.h"

#include <chrono>

namespace qox::engine {

using nlohmann::json;
using Event = core::EventTracker::Event;
using Server = catalogue::Server;
using VPNProtocol = core::PreservedPreferences::VPNProtocol;

namespace {

constexpr const char* kStateLog = "StateListener";
constexpr std::chrono::milliseconds kKillSwitchDelay{1000};

std::optional<std::string> dialedProtocolName(const std::optional<sdk::ProtocolRecord>& protocol) {
    return protocol ? protocol->sdkName() : std::nullopt;
}

}  // namespace

StateListener::StateListener(Engine::Services services)
    : appPreference(services.appPreference),
      eventTracker(services.eventTracker),
      preservedPreferences(services.preservedPreferences),
      services_(std::move(services)),
      runtime_(services_.runtime),
      properties_(services_.preservedPreferences, services_.appPreference) {
    // The runtime keeps its listener alive, so a strong pointer back would form a cycle and
    // neither would be freed; runtime_ is locked when needed.
    services_.runtime.reset();
    // Both callbacks capture `this` and must not run once the listener is destroyed. Of the raw
    // statuses just these two are turned into a state here; the other states come from the report
    // methods below.
    stateChanged = [this](int status) {
        if (status == sdk::vpn_status::kConnecting || status == sdk::vpn_status::kAttemptUnderWay) {
            postConnecting();
        }
    };
    packetsTransmitted = [this](std::optional<std::uint64_t> in, std::optional<std::uint64_t> out) {
        postTransmittedPackets(in, out);
    };
}

Engine::Services StateListener::services() const {
    Engine::Services services = services_;
    // Puts a strong runtime back into the copy; it is null once the runtime is gone, unlike the
    // result of runtime().
    services.runtime = runtime_.lock();
    return services;
}

std::shared_ptr<EngineRuntime> StateListener::runtime() const {
    if (auto runtime = runtime_.lock()) {
        return runtime;
    }
    // Only while the application winds down: work on a throwaway.
    return std::make_shared<EngineRuntime>();
}

std::string StateListener::selectedProtocolName() const {
    return properties_.selectedProtocolName();
}

bool StateListener::isReachable() const {
    // Without a reachability service the network counts as reachable, so reconnects and reports
    // are not held back.
    return !services_.reachability ||
           services_.reachability->status() != platform::ReachabilityStatus::notReachable;
}

std::shared_ptr<const core::AppError> StateListener::appError(
    const std::optional<Error>& error) const {
    // A missing error is looked up as code 0, with the last argument telling it apart from a real
    // error whose code is 0.
    const std::int64_t code = error ? error->code : 0;
    if (services_.coreData) {
        return core::AppError::lookup(*services_.coreData, code, !error);
    }
    return core::AppError::lookup(code, !error);
}

// Gives callers a complete record to change and write back, even before any connection was stored.
catalogue::LastConnection StateListener::storedOrDefaultLastConnection() const {
    if (auto stored = appPreference->lastConnection<Server>()) {
        return *stored;
    }
    catalogue::LastConnection record;
    record.selectedInterface = core::SelectedInterface::Recommended;
    record.connectVia = core::ConnectVia::Country;
    record.selectedInterfaceScreen = core::SelectedInterfaceScreen::Dashboard;
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    return record;
}

// --- Posting -------------------------------------------------------------------------------

void StateListener::post(ConnectionInfo info, json userInfo) {
    services_.center.post(notification::kVPNStateNotification, std::any(std::move(info)),
                          std::move(userInfo));
}

// For states without connection details: the text fields are empty and the flags false instead of
// none, while connectedTo and connectedIp stay none. The connection id still links the state to
// the attempt under way.
ConnectionInfo StateListener::bareInfo(EngineConnectionState state) const {
    ConnectionInfo info;
    info.state = state;
    info.connectionId = appPreference->onGoingConnectionId();
    info.connectionDns = "";
    info.selectedProtocol = "";
    info.dialedProtocol = "";
    info.quantumResistentServer = false;
    info.obfuscationEnabled = false;
    return info;
}

ConnectionInfo StateListener::detailedInfo(EngineConnectionState state,
                                           const sdk::ConnectionDetails& details) const {
    ConnectionInfo info;
    info.state = state;
    info.connectedTo = details.countryName;
    info.connectedIp = details.serverIp;
    info.connectionId = appPreference->onGoingConnectionId();
    info.connectionDns = details.serverAddress;
    info.selectedProtocol = selectedProtocolName();
    // A protocol without a name becomes an empty string, the same value bareInfo uses.
    info.dialedProtocol = dialedProtocolName(details.protocol).value_or("");
    info.quantumResistentServer = details.quantumResistant;
    info.obfuscationEnabled = details.obfuscatedOpenVpn;
    return info;
}

void StateListener::postState(EngineConnectionState state, const sdk::ConnectionDetails& details) {
    post(detailedInfo(state, details));
}

void StateListener::postConnected(const sdk::ConnectionDetails& details) {
    postState(EngineConnectionState::Connected, details);
}

void StateListener::postUnableToBrowse(const sdk::ConnectionDetails& details) {
    postState(EngineConnectionState::UnableToBrowse, details);
}

void StateListener::postDisconnected(const sdk::ConnectionDetails& details) {
    // The refresh is requested and the count raised before the state goes out, so an observer of
    // Disconnected reads the new count. Drops leave the count alone.
    if (details.manualDisconnection) {
        Engine(services()).refreshRecommendedLocation();
        appPreference->setManualDisconnectionCount(appPreference->manualDisconnectionCount() + 1);
    }
    ConnectionInfo info = detailedInfo(EngineConnectionState::Disconnected, details);
    info.manualDisconnection = details.manualDisconnection;
    post(std::move(info));
}

void StateListener::postCancelled() {
    ConnectionInfo info = bareInfo(EngineConnectionState::Disconnected);
    // A cancelled attempt shares the Disconnected state with a real disconnection; this flag is
    // what tells them apart.
    info.cancelled = true;
    post(std::move(info));
}

void StateListener::postConnecting() {
    post(bareInfo(EngineConnectionState::Connecting));
}

void StateListener::postRedialing(std::shared_ptr<const core::AppError> error,
                                  const json& userInfo) {
    ConnectionInfo info = bareInfo(EngineConnectionState::Redialing);
    info.error = std::move(error);
    // A null userInfo is replaced by an empty object, so observers can look up keys without
    // checking for null first.
    post(std::move(info), userInfo.is_null() ? json::object() : userInfo);
}

void StateListener::postUnableToConnect(std::shared_ptr<const core::AppError> error,
                                        const json& userInfo) {
    ConnectionInfo info = bareInfo(EngineConnectionState::UnableToConnect);
    info.error = std::move(error);
    post(std::move(info), userInfo.is_null() ? json::object() : userInfo);
}

void StateListener::postTransmittedPackets(std::optional<std::uint64_t> bitsIn,
                                           std::optional<std::uint64_t> bitsOut) {
    // The handler delivers cumulative counters; the runtime turns them into totals for this
    // connection, which are (0, 0) while it takes a new baseline.
    const DataTransmission totals = runtime()->addTrafficSample(bitsIn, bitsOut);
    services_.center.post(notification::kVPNTransmittedPackets, std::any(totals));
}

// --- Connection-manager reports ------------------------------------------------------------

void StateListener::didInitialize(sdk::ConnectionManager&) {
    services_.center.post(notification::kVPNSDKInitialized);
}

void StateListener::didConnect(const std::optional<sdk::ConnectionDetails>& details) {
    if (!details) {
        return;
    }
    // Starts from the stored record so that the server and how it was chosen survive; the three
    // fields below describe the server actually reached.
    catalogue::LastConnection record = storedOrDefaultLastConnection();
    record.nasIdentifier = details->nasId.value_or("");
    record.dialedWithQRServer = details->quantumResistant;
    record.isDialedWithOVPNObfuscatedServer = details->obfuscatedOpenVpn;
    appPreference->setLastConnection<Server>(record);

    // Read back from the store, so the candidate for the recents is the server of the record just
    // saved. Without a stored record there is no new candidate.
    if (auto stored = appPreference->lastConnection<Server>()) {
        appPreference->setServerToAddInRecent<Server>(stored->server);
    }
    (void)appPreference->defaults()->set("IsConnectedSuccessfullyOnThisDeviceEver", true);
    // The kill switch's load reads this value later to name the protocol, so it must be stored
    // before that load runs. An unknown or missing name counts as IKEv2.
    preservedPreferences->setDialedProtocol(
        core::PreservedPreferences::protocolFromSdkName(dialedProtocolName(details->protocol))
            .value_or(VPNProtocol::IKEv2));

    json timing = properties_.timeToConnect(*details);
    eventTracker->track(Event::appTtc, timing);
    json connected = properties_.connected(*details);
    appPreference->setAnalyticsConnectedProperties(connected);
    eventTracker->track(Event::appConnected, connected);

    // Up with the kill switch on: its rules do not hold until the connected location's load.
    if (preservedPreferences->enableIKS() &&
        runtime()->setKillSwitchHold(KillSwitchHold::NotActive)) {
        services_.center.post(notification::kKillSwitchHoldChanged,
                              std::any(KillSwitchHold::NotActive));
    }
    // Stored before the state goes out: the screens that show the connection read the recents
    // as they hear it.
    const auto recent = appPreference->serverToAddInRecent<Server>();
    // An empty id cannot identify a server, so such an entry stays out of the recents.
    if (recent && !recent->id.empty() && services_.engineDataFetcher) {
        services_.engineDataFetcher->favorites().addToRecents(*recent);
    }

    postConnected(*details);
}

void StateListener::didDisconnect(const std::optional<sdk::ConnectionDetails>& details) {
    if (!details) {
        return;
    }
    // Taken before any reconnect starts; its server type decides below whether a drop may be
    // redialed.
    const auto stored = appPreference->lastConnection<Server>();
    runtime()->resetTrafficTotals();
    const bool killSwitch = preservedPreferences->enableIKS();
    // No connection holds rules any more, and none are tried again for it.
    runtime()->closeKillSwitch();
    if (runtime()->setKillSwitchHold(KillSwitchHold::Off)) {
        services_.center.post(notification::kKillSwitchHoldChanged, std::any(KillSwitchHold::Off));
    }

    if (details->cancelled) {
        // The firewall is left as it is, so a pending enable must not load it afterwards.
        runtime()->cancelKillSwitch();
        // Servers excluded while switching count for one series of attempts; the cancel ends it,
        // so the next connection may use them again.
        appPreference->setExculdedIdentifiersForSwitchServer(std::vector<std::string>{});
        appPreference->setLastFeedbackConnectionId(appPreference->onGoingConnectionId());
        eventTracker->track(Event::appCancelled, properties_.cancelled(*details));
        postCancelled();
        return;
    }
    eventTracker->track(Event::appDisconnected, properties_.disconnected(*details));

    const int type = details->disconnectionType;
    if (type == sdk::disconnection_type::kRequested ||
        type == sdk::disconnection_type::kConnectionOverConnection) {
        // The connection ended on purpose: a pending enable would block the network (or the
        // next server) after the firewall was released.
        runtime()->cancelKillSwitch();
        // When one connection replaces another the exclusions are kept, since the switch is still
        // going on.
        if (type == sdk::disconnection_type::kRequested) {
            appPreference->setExculdedIdentifiersForSwitchServer(std::vector<std::string>{});
        }
        postDisconnected(*details);
        if (killSwitch) {
            // A release that fails leaves the network blocked behind a disconnected screen:
            // the user must hear of it.
            HelperComunicator(services_.sdk->firewallManager())
                .disableFirewall([center = services_.center](bool stillOn) {
                    if (stillOn) center.post(notification::kFirewallStillOn);
                });
        }
        return;
    }

    // Goes out before the follow-ups below; the other way round, Disconnected would overwrite the
    // blocked or failed state on the screens.
    postDisconnected(*details);
    // With the kill switch on and no reconnect, the firewall keeps blocking; the follow-up
    // state lets the dashboard offer to reconnect or to release the internet.
    auto stayBlocked = [this, killSwitch] {
        if (killSwitch) {
            postUnableToConnect(nullptr, json::object());
        }
    };
    // A redial needs both the user's setting and a network; if either is missing, the drop ends
    // here.
    if (!preservedPreferences->autoReconnectOnConnectionDrop() || !isReachable()) {
        if (killSwitch) {
            eventTracker->track(Event::appBlockInternetIks, json{{"reason", "Internet issue"}});
        }
        stayBlocked();
        return;
    }
    if (killSwitch) {
        eventTracker->track(Event::appBlockInternetIks, json{{"reason", "VPN issue"}});
    }
    // This pair is not redialed: the user gets an UnableToConnect state whose error explains the
    // case. WireGuard without the kill switch goes on to the checks below.
    if (killSwitch && preservedPreferences->selectedProtocol() == VPNProtocol::WireGuard) {
        std::shared_ptr<const core::AppError> error =
            services_.coreData ? core::AppError::wireGuardKillSwitchError(*services_.coreData)
                               : core::AppError::wireGuardKillSwitchError();
        postUnableToConnect(std::move(error), json::object());
    } else if (stored && stored->server.type == catalogue::ServerType::DedicatedIp) {
        stayBlocked();
    } else {
        // The new identifier makes the redial an attempt of its own, separate from the connection
        // that dropped.
        Engine(services())
            .reconnectAsNewAttempt(platform::newConnectionIdentifier(*services_.clock));
    }
    // Reached by all three branches above. The record is marked as an automatic reconnect, and the
    // details of the lost server are cleared until didConnect fills them in again.
    catalogue::LastConnection record = storedOrDefaultLastConnection();
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::AutoReconnect;
    record.nasIdentifier = "";
    record.dialedWithQRServer = false;
    record.isDialedWithOVPNObfuscatedServer = false;
    appPreference->setLastConnection<Server>(record);
}

void StateListener::didReceiveConnectedLocation(const std::optional<sdk::Location>& location,
                                                const std::optional<Error>&) {
    // The key is present even without an address; its value is then null.
    json userInfo = {{"ip", location && location->ip ? json(*location->ip) : json(nullptr)}};
    services_.center.post(notification::kFetchIP, {}, std::move(userInfo));
    if (!preservedPreferences->enableIKS()) {
        return;
    }
    auto runtime = this->runtime();
    auto timers = services_.timers;
    // Each report arms anew: if ticket 3 is still waiting, this one gets 4, and the timer of 3 can
    // no longer claim its turn. The ticket also limits who may settle the hold afterwards.
    const std::uint64_t ticket = runtime->armKillSwitch();
    // Until a load succeeds the rules do not hold: the screens must not say the switch is on.
    if (runtime->setKillSwitchHold(KillSwitchHold::NotActive)) {
        services_.center.post(notification::kKillSwitchHoldChanged,
                              std::any(KillSwitchHold::NotActive));
    }
    // A disable asked for from here on (a disconnection, even one whose cancel of this turn
    // comes too late) drops the enable.
    const std::uint64_t mark = services_.sdk->firewallManager().disableMark();
    Engine::Services services = this->services();
    // The copy must carry the very runtime that issued the ticket; another one would not recognise
    // it.
    services.runtime = runtime;
    platform::MainQueue::async([runtime, timers, ticket, mark, location, services] {
        if (!timers) {
            platform::Log::line(kStateLog, "no timers: the kill switch is not enabled");
            return;
        }
        // A disconnection may have cancelled the ticket before this block ran on the main queue;
        // the fresh timer is then cancelled instead of kept.
        runtime->keepKillSwitchTimer(
            ticket,
            timers->scheduleOnce(kKillSwitchDelay, [runtime, ticket, mark, location, services] {
                if (runtime->takeKillSwitch(ticket)) {
                    // The temporary listener holds its runtime weakly; the `runtime` captured by
                    // this callback keeps it alive through the call. The claim above makes sure
                    // that one firing starts at most one load.
                    StateListener(services).enableKillSwitch(location, mark, ticket);
                }
            }));
    });
}

void StateListener::enableKillSwitch(const std::optional<sdk::Location>& location,
                                     std::uint64_t disableMark, std::uint64_t ticket) {
    Engine::Services services = this->services();
    services.runtime = runtime();
    // The last field is the number of failed loads, 0 for a first try; from here on the loader
    // counts up and arranges the retries itself.
    KillSwitchLoader::load(services, {location, ticket, disableMark, 0});
}

void StateListener::didFailToAccessInternet(const std::string&,
                                            const std::optional<sdk::ConnectionDetails>& details) {
    // With the network itself down the tunnel is not to blame, so neither the event nor the state
    // goes out.
    if (!details || !isReachable()) {
        return;
    }
    eventTracker->track(Event::appUtb, properties_.lostInternet(*details));
    postUnableToBrowse(*details);
}

void StateListener::didRedial(const std::optional<sdk::ConnectionDetails>& details,
                              const std::optional<Error>& error) {
    if (!details) {
        return;
    }
    const json properties = properties_.redial(*details, error);
    // The same properties go to the observers and to analytics, so both describe one attempt
    // alike.
    postRedialing(appError(error), properties);
    eventTracker->track(Event::appUtc, properties);
}

void StateListener::didReceiveDialError(const std::optional<Error>& error,
                                        const std::optional<sdk::ConnectionDetails>& details) {
    // These two codes say that a connection or an attempt exists already; posting UnableToConnect
    // would replace its state on the screens with a failure that did not happen to it.
    if (error && (error->code == sdk::sdk_error::kAlreadyConnected ||
                  error->code == sdk::sdk_error::kAttemptInProgress)) {
        return;
    }
    appPreference->setLastFeedbackConnectionId(appPreference->onGoingConnectionId());
    // A lost session needs a new SDK set-up; it is started before the failure is posted, so that a
    // retry prompted by the failure comes after it.
    if (error && error->code == sdk::sdk_error::kSessionLost) {
        Engine::initializeSDK(services());
    }
    const json properties = properties_.dialError(details, error);
    postUnableToConnect(appError(error), properties);
    eventTracker->track(Event::appUtc, properties);
}

// --- System-extension reports --------------------------------------------------------------

StateListener::Extension StateListener::extensionOf(const std::string& bundleId) const {
    // Both identifiers come from the settings and must match exactly; any other bundle is Other,
    // for which nothing is stored.
    if (bundleId == services_.settings.packetTunnelIdentifier) {
        return Extension::OpenVPN;
    }
    if (bundleId == services_.settings.wireguardPacketTunnelIdentifier) {
        return Extension::WireGuard;
    }
    return Extension::Other;
}

namespace {
// These numbers are handed to the preferences as they are, so code reading the stored status
// depends on them.
constexpr std::uint8_t kInstalled = 1;
constexpr std::uint8_t kRebootRequired = 2;
constexpr std::uint8_t kApprovalRequired = 3;
constexpr std::uint8_t kFailed = 4;
}  // namespace

void StateListener::storeExtensionStatus(const std::string& bundleId, std::uint8_t status) {
    switch (extensionOf(bundleId)) {
        case Extension::OpenVPN:
            appPreference->setOpenVPNSystemExtensionStatus(status);
            break;
        case Extension::WireGuard:
            appPreference->setWgSystemExtensionStatus(status);
            break;
        case Extension::Other:
            platform::Log::line("No need to handle this");
            break;
    }
}

void StateListener::extensionNeedsUserApproval(const std::string& bundleId) {
    storeExtensionStatus(bundleId, kApprovalRequired);
}

void StateListener::extensionRequestFailed(const std::string& bundleId, const Error& error) {
    // Handled apart from storeExtensionStatus because a failure also records the error's code next
    // to the status, in the fields of the extension concerned.
    switch (extensionOf(bundleId)) {
        case Extension::OpenVPN:
            appPreference->setOpenVPNSystemExtensionStatus(kFailed);
            appPreference->setOpenVPNSystemExtensionErrorCode(error.code);
            break;
        case Extension::WireGuard:
            appPreference->setWgSystemExtensionStatus(kFailed);
            appPreference->setWgSystemExtensionErrorCode(error.code);
            break;
        case Extension::Other:
            platform::Log::line("No need to handle this");
            break;
    }
}

void StateListener::extensionRequestCompleted(const std::string& bundleId,
                                              sdk::ExtensionRequestResult result) {
    std::uint8_t status = 0;
    if (result == sdk::ExtensionRequestResult::Completed) {
        status = kInstalled;
    } else if (result == sdk::ExtensionRequestResult::WillCompleteAfterReboot) {
        status = kRebootRequired;
    } else {
        // Any other result leaves the stored status unchanged.
        return;
    }
    storeExtensionStatus(bundleId, status);
    // Posted after the status is stored, so observers read the new value. An extension that waits
    // for a reboot is recorded without an announcement, as it is not usable yet.
    if (status == kInstalled) {
        services_.center.post(notification::kExtensionStatusChanged);
    }
}

}  // namespace qox::engine
