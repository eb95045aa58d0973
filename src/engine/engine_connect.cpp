// The connect routine, its entries and the connection properties they fill.
#include "core/localizer.h"
#include "engine/connect_attempt.h"
#include "engine/connection_event_properties.h"
#include "engine/engine.h"
#include "engine/state_listener.h"

#include "account/vpn_account.h"
#include "platform/connection_identifier.h"
#include "platform/log.h"
#include "sdk/connection_manager.h"
#include "sdk/sdk_errors.h"

#include <atomic>

namespace qox::engine {

using Event = core::EventTracker::Event;
using Server = catalogue::Server;
using VPNProtocol = core::PreservedPreferences::VPNProtocol;

namespace {

constexpr const char* kEngineLog = "Engine";

Error refusalError(const char* domain, long code, std::string description) {
    return Error{domain, code, std::move(description), {}};
}

// Tries the numbered placeholder before the plain one and replaces a single occurrence, so "%1$@
// is in beta, %1$@" with "UDP" becomes "UDP is in beta, %1$@". A format holding neither
// placeholder comes back unchanged.
std::string replaceFirst(std::string format, const std::string& argument) {
    for (const char* placeholder : {"%1$@", "%@"}) {
        const auto at = format.find(placeholder);
        if (at != std::string::npos) {
            return format.replace(at, std::string(placeholder).size(), argument);
        }
    }
    return format;
}

}  // namespace

// Wraps the record in an optional, so callers with and without a last connection share the one set
// of rules below.
sdk::ConnectionProperties Engine::applyConnectionPreferences(sdk::ConnectionProperties properties,
                                                             const LastConnection& lastConnection) {
    return applyConnectionPreferences(std::move(properties),
                                      std::optional<LastConnection>(lastConnection));
}

sdk::ConnectionProperties Engine::applyConnectionPreferences(
    sdk::ConnectionProperties properties, const std::optional<LastConnection>& lastConnection) {
    const auto& preferences = *services_.preservedPreferences;
    // With the automatic protocol the three protocol slots and the switch flag stay as the caller
    // passed them. Only a manual choice writes to them.
    if (preferences.automaticProtocol()) {
        properties.useLastSuccessfulProtocol = true;
    } else {
        const std::string name =
            core::PreservedPreferences::sdkName(preferences.selectedProtocol());
        properties.protocol = sdk::ProtocolRecord(name);
        const bool fallback = preferences.connectToFallback();
        // Without fallback the chosen protocol fills all three slots and switching is off, so no
        // slot names a different protocol. With fallback only the first slot is set, and the
        // second and third keep what the caller passed in.
        if (!fallback) {
            properties.secondaryProtocol = sdk::ProtocolRecord(name);
            properties.tertiaryProtocol = sdk::ProtocolRecord(name);
        }
        properties.enableProtocolSwitch = fallback;
    }
    // Switching servers comes first and returns early, so the personalised likes and dislikes
    // below never mix with its exclusions. With no stored exclusions the filter list is set to
    // empty, replacing whatever the caller supplied.
    if (lastConnection && lastConnection->selectedInterface == SelectedInterface::SwitchServer) {
        std::vector<sdk::ServerFilter> filters;
        for (const auto& id :
             services_.appPreference->exculdedIdentifiersForSwitchServer().value_or(
                 std::vector<std::string>{})) {
            filters.emplace_back(id, true);
        }
        properties.serverFilters = std::move(filters);
        return properties;
    }
    // Personal filters apply only to a connection started from the recents or the favourites, and
    // only while the preference is on. On each early return from here down the caller's own server
    // filters survive.
    if (!preferences.enablePersonaliseServer() || !lastConnection ||
        (lastConnection->selectedInterface != SelectedInterface::Recent &&
         lastConnection->selectedInterface != SelectedInterface::Favorite)) {
        return properties;
    }
    const auto personalised = preferences.personalizeServer();
    if (!personalised || personalised->empty()) {
        return properties;
    }
    // Personalised servers are grouped under the code of the location being connected to, so likes
    // given in one location don't affect another.
    const auto entry = personalised->find(lastConnection->server.code);
    if (entry == personalised->end()) {
        return properties;
    }
    std::vector<sdk::ServerFilter> filters;
    for (const auto& server : entry->second) {
        // The flag is the inverse of the like: a disliked server gets true, the same value the
        // switch-server exclusions get above, and a liked one gets false.
        filters.emplace_back(server.identifier, !server.liked);
    }
    properties.serverFilters = std::move(filters);
    return properties;
}

// Reads the selected protocol directly, without asking whether the automatic protocol is on, so a
// dedicated connection always names one concrete protocol.
sdk::ProtocolRecord Engine::dedicatedIPProtocol(bool) const {
    return sdk::ProtocolRecord(
        core::PreservedPreferences::sdkName(services_.preservedPreferences->selectedProtocol()));
}

void Engine::connect(sdk::ConnectionProperties properties, ConnectVia via,
                     const LastConnection& lastConnection, bool refuseIfConnected,
                     Completion completion) {
    routine(std::move(properties), via, lastConnection, refuseIfConnected, std::move(completion));
}

// Unlike the override, this overload accepts a request without a last connection. The empty value
// travels on through the refusal checks and into the stored record.
void Engine::connect(sdk::ConnectionProperties properties, ConnectVia via,
                     std::optional<LastConnection> lastConnection, bool refuseIfConnected,
                     Completion completion) {
    routine(std::move(properties), via, std::move(lastConnection), refuseIfConnected,
            std::move(completion));
}

void Engine::connectRecommended(sdk::ConnectionProperties properties,
                                const LastConnection& lastConnection, bool refuseIfConnected,
                                Completion completion) {
    routine(std::move(properties), ConnectVia::SmartConnect, lastConnection, refuseIfConnected,
            std::move(completion));
}

// Builds its own properties from the host list instead of going through the connection
// preferences, so neither fallback nor server filters are applied here. Tagging the request as a
// dedicated IP also exempts it from the protocol notice in the routine.
void Engine::connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                                const LastConnection& lastConnection, bool dedicatedProtocolFlag,
                                bool refuseIfConnected, Completion completion) {
    const sdk::ProtocolRecord chosen = dedicatedIPProtocol(dedicatedProtocolFlag);
    std::vector<sdk::DedicatedHost> list;
    for (const auto& host : hosts) {
        list.push_back({host.dns, "", sdk::ProtocolRecord(host.serverProtocol)});
    }
    // Each host offering the chosen protocol moves to the front, so the last of them is dialled
    // first.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // For example, with WireGuard chosen, hosts A (UDP), B (WireGuard), C (WireGuard) become
        // B, A, C after the second step and C, A, B after the third. If no host offers the
        // protocol, the order stays as given.
        if (list[i].protocol.sdkName() == chosen.sdkName()) {
            std::swap(list[i], list[0]);
        }
    }
    routine(sdk::ConnectionProperties::forDedicatedHosts(std::move(list), chosen),
            ConnectVia::DedicatedIp, lastConnection, refuseIfConnected, std::move(completion));
}

void Engine::quickConnect(sdk::ConnectionProperties properties, ConnectVia via,
                          const LastConnection& lastConnection, bool refuseIfConnected,
                          Completion completion) {
    // The wrapper is never empty, so the routine always calls it and the refusal is logged even
    // when the caller passed no completion. That is why the caller's own completion is tested
    // again inside.
    routine(std::move(properties), via, lastConnection, refuseIfConnected,
            [completion = std::move(completion)](const std::optional<Error>& error) {
                if (error) {
                    platform::Log::line("Quick connect connection error: " +
                                        error->localizedDescription);
                }
                // The tray still says why nothing happened (a missing credential above all).
                if (completion) completion(error);
            });
}

void Engine::showProtocolNotice() const {
    const std::string protocol =
        core::PreservedPreferences::title(services_.preservedPreferences->selectedProtocol());
    const std::string title = core::localizedString("wiregurad.beta.information.title");
    const std::string message =
        replaceFirst(core::localizedString("wiregurad.beta.information.details"), protocol);
    if (services_.protocolNotice) {
        services_.protocolNotice->showProtocolNotice(title, message, core::localizedString("ok"));
    } else {
        platform::Log::line(kEngineLog, title + ": " + message);
    }
}

void Engine::activateExtension() const {
    platform::Log::line("installing extension from connect method");
    const auto& preferences = *services_.preservedPreferences;
    // The automatic protocol names no single extension to activate, so nothing is requested for
    // it.
    if (preferences.automaticProtocol()) {
        return;
    }
    // TCP and UDP share one packet tunnel extension and WireGuard has its own. IPSec and IKEv2
    // activate none and are only logged. The result of an activation is not waited for here.
    switch (preferences.selectedProtocol()) {
        case VPNProtocol::TCP:
        case VPNProtocol::UDP:
            services_.sdk->systemExtensionManager().activate(
                services_.settings.packetTunnelIdentifier);
            break;
        case VPNProtocol::WireGuard:
            services_.sdk->systemExtensionManager().activate(
                services_.settings.wireguardPacketTunnelIdentifier);
            break;
        case VPNProtocol::IPSec:
        case VPNProtocol::IKEv2:
            platform::Log::line("installing extension from connect method");
            break;
    }
}

// Returns the first reason not to connect, or nothing when the request may go ahead. The order
// decides which error the user sees: an offline user with an expired account gets the network
// error, not 701.
std::optional<Error> Engine::refusal(const std::optional<LastConnection>& lastConnection,
                                     bool refuseIfConnected) const {
    auto manager = vpnManager();
    // Before the SDK is set up there is no manager, which counts as disconnected. The request then
    // passes the busy check and fails later in the routine with the not-configured error.
    const int status = manager ? manager->status() : sdk::vpn_status::kDisconnected;
    const bool busy =
        status == sdk::vpn_status::kConnected || status == sdk::vpn_status::kConnecting;
    if (refuseIfConnected && busy) {
        // The stored record still describes the connection that is up, because the routine
        // overwrites it only after this check has passed.
        const auto stored = services_.appPreference->lastConnection<Server>();
        bool same = false;
        // Dedicated servers are compared by address, all others by name. With "Paris" stored,
        // asking for "Paris" gives -1002 and asking for "Rome" gives -1001. Two absent records
        // also count as the same server.
        if (lastConnection && lastConnection->server.type == catalogue::ServerType::DedicatedIp) {
            same = stored && stored->server.ip == lastConnection->server.ip;
        } else {
            same =
                (stored && lastConnection && stored->server.name == lastConnection->server.name) ||
                (!stored && !lastConnection);
        }
        return same ? refusalError("Connection", -1002, "Same server, please disconnect first")
                    : refusalError("Connection", -1001, "Please disconnect first.");
    }
    // A reconnect turns this check off for its own attempt, so an ordinary connect has to turn it
    // on again. It happens after the busy test, leaving the setting alone when a running
    // connection causes the refusal.
    if (manager) {
        manager->setInternetConnectivityCheck(true);
    }
    if (services_.reachability &&
        services_.reachability->status() == platform::ReachabilityStatus::notReachable) {
        return refusalError("Network", -1000, core::localizedString("no.internet"));
    }
    // Either a VPN username or one stored account is enough to pass. The refusal needs both to be
    // missing.
    const auto& preferences = *services_.preservedPreferences;
    // Read as the account store reads it: an entry that does not decode is no account.
    if (services_.user->vpnUsername().empty() &&
        preferences.vpnAccounts<account::VPNAccount>().empty()) {
        return refusalError("No Subscription", 998, "No Subscription");
    }
    switch (services_.user->status()) {
        case core::User::Status::Expired:
            return refusalError("UserStatus", 701, "Account Expired");
        case core::User::Status::Disabled:
            return refusalError("UserStatus", 533, "Account Disabled");
        default:
            break;
    }
    if (preferences.passwordChanged()) {
        return refusalError("UserStatus", 999, "Password Changed");
    }
    return std::nullopt;
}

// Every entry point ends here. The order matters: notice, extension, refusals, then the stored
// state, then the SDK. A refused request therefore leaves the connection identifier and the last
// connection untouched.
void Engine::routine(sdk::ConnectionProperties properties, ConnectVia via,
                     std::optional<LastConnection> lastConnection, bool refuseIfConnected,
                     Completion completion) {
    // Exactly one answer reaches the caller, whatever the SDK does.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Copies of this callback share one flag, and the atomic exchange lets just the first call
    // through, even if the SDK answers twice or from two threads.
    auto complete = [completion, once](const std::optional<Error>& error) {
        if (!once->exchange(true) && completion) {
            completion(error);
        }
    };
    if (via != ConnectVia::DedicatedIp &&
        services_.preservedPreferences->isSystemExtensionMissing()) {
        showProtocolNotice();
        return complete(refusalError(kErrorDomain, kProtocolNoticeShown,
                                     "The selected protocol's extension is not ready"));
    }
    activateExtension();
    if (auto refused = refusal(lastConnection, refuseIfConnected)) {
        return complete(refused);
    }
    // Timing starts after the refusals, so a request that is turned away never opens a
    // measurement.
    services_.eventTracker->analyticsClient().startTiming(
        std::string(core::EventTracker::eventName(Event::appTtc)));

    auto& appPreference = *services_.appPreference;
    // Both old values must be read before they are overwritten below, since the attempt receives
    // them as the state to go back to.
    const auto previousId = appPreference.onGoingConnectionId();
    appPreference.setOnGoingConnectionId(platform::newConnectionIdentifier(*services_.clock));
    const auto previousRecord = appPreference.lastConnection<Server>();
    appPreference.setLastConnection<Server>(lastConnection);

    properties.useAutomaticPort = true;
    // Blockers are added only when the caller supplied a feature list. An absent list stays
    // absent, whatever the preferences allow.
    if (properties.blockerFeatures) {
        if (services_.preservedPreferences->allowTrackerBlocker()) {
            properties.blockerFeatures->push_back(sdk::kTrackerBlocker);
        }
        if (services_.preservedPreferences->allowAdBlocker()) {
            properties.blockerFeatures->push_back(sdk::kAdBlocker);
        }
    }

    auto manager = vpnManager();
    // Both SDK callbacks share this attempt, which keeps it alive until they are released. The
    // event properties are taken after the blockers are added and before the properties are moved
    // into the connect call, so they describe the request as sent.
    auto attempt = std::make_shared<ConnectAttempt>(
        services_.appPreference, services_.eventTracker,
        ConnectAttempt::Trace{previousId, previousRecord, lastConnection},
        ConnectionEventProperties(services_.preservedPreferences, services_.appPreference)
            .connectRequested(properties),
        complete);
    // The identifier and last connection have already been replaced at this point, so the failure
    // goes through the attempt's rollback instead of straight to the completion.
    if (!manager) {
        return attempt->rollBack(
            sdk::makeSdkError(sdk::sdk_error::kNotConfigured, "The VPN SDK is not set up"));
    }
    // Noted before the call, because the SDK may answer on another thread before the connect call
    // returns.
    if (services_.runtime) {
        services_.runtime->noteConnectionRequested();
    }
    manager->connect(
        std::move(properties),
        [attempt](const std::optional<std::string>&) { attempt->accepted(); },
        [attempt, runtime = services_.runtime](const std::optional<Error>& error) {
            // A refused start fails the connection as a failed dial does, so the screens that
            // follow the connection state show it whoever asked (the status menu and some
            // list rows pass no completion). A cancel is the user's own doing.
            const bool cancelled = error && error->code == sdk::sdk_error::kCancelled;
            // The attempt hears of every failure, cancels included. The listener is told only when
            // the attempt reports true, the user did not cancel and a runtime exists to supply
            // one.
            if (!attempt->failed(error) || cancelled || !runtime) return;
            if (auto listener = runtime->listener()) {
                listener->didReceiveDialError(error, std::nullopt);
            }
        });
}

}  // namespace qox::engine
