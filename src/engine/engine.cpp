/*
 * Drives the SDK's connection manager for the application: it sets the manager up, reconnects and
 * disconnects, and turns its answers into stored records, notifications and analytics events. The
 * state lives in the shared services, not in Engine itself: the runtime holds listeners and
 * traffic demand, the preferences hold the connection records. initializeSDK() is the step that
 * gives the manager its configuration, listeners and credential. The location requests run their
 * callbacks on a second Engine made over the same services, so an answer can arrive after the
 * calling object has gone.
 */
#include "engine/engine.h"

#include "api/profile_records.h"
#include "core/bundle_configuration.h"
#include "engine/engine_shield_state_listener.h"
#include "engine/state_listener.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "sdk/sdk_errors.h"

#include <limits>

namespace qox::engine {

using nlohmann::json;
using Event = core::EventTracker::Event;
using Server = catalogue::Server;
using ServerType = catalogue::ServerType;

namespace {
constexpr const char* kLog = "Engine";

// Sets or drops the SDK's packets handler as the runtime's traffic demand says; each sample
// tells the runtime, which drops the handler once nobody wants more.
EngineRuntime::Listen trafficListener(std::weak_ptr<EngineRuntime> runtime,
                                      std::weak_ptr<sdk::ConnectionManager> manager,
                                      std::weak_ptr<StateListener> listener) {
    // The pointers are weak because these closures are handed to the very objects they refer to;
    // strong ones could keep a replaced manager or listener alive.
    return [runtime, manager, listener](bool on) {
        auto sdk = manager.lock();
        if (!sdk) return;
        // A null handler switches the packet reports off.
        if (!on) {
            sdk->setPacketsHandler(nullptr);
            return;
        }
        sdk->setPacketsHandler([runtime, manager, listener](std::optional<std::uint64_t> received,
                                                            std::optional<std::uint64_t> sent) {
            // The listener gets the sample before the runtime is told, since the runtime may drop
            // this handler in response.
            if (auto current = listener.lock()) current->packetsTransmitted(received, sent);
            if (auto shared = runtime.lock()) {
                // A fresh switch over the same three pointers is passed along, which lets the
                // runtime turn the handler off from inside a sample.
                shared->trafficSampled(trafficListener(runtime, manager, listener));
            }
        });
    };
}
}  // namespace

SdkSettings SdkSettings::from(const core::BundleConfiguration& bundle, std::string secretKey) {
    // The values are matched by position, so their order must follow SdkSettings.
    return {std::move(secretKey), bundle.packetTunnelIdentifier(),
            bundle.wireguardPacketTunnelIdentifier(), bundle.packetTunnelGroup()};
}

Engine::Engine(Services services) : services_(std::move(services)) {}

// Asks the SDK service on every call instead of keeping the manager. The result can be null, so
// callers check it before use.
std::shared_ptr<sdk::ConnectionManager> Engine::vpnManager() const {
    return services_.sdk ? services_.sdk->sharedManager() : nullptr;
}

void Engine::initializeSDK(const Services& services) {
    // Held to the end of the function, so two set-ups cannot interleave and leave the listener of
    // one beside the manager settings of the other.
    std::lock_guard lock(services.runtime->setUpLock());
    sdk::Configuration configuration;
    configuration.vpnLogging = true;
    configuration.persistVpnDetails = true;
    configuration.secretKey = services.settings.secretKey;
    configuration.tunnelProviderBundleId = services.settings.packetTunnelIdentifier;
    configuration.appGroupId = services.settings.packetTunnelGroup;
    configuration.wireGuardProviderBundleId = services.settings.wireguardPacketTunnelIdentifier;
    // An invalid configuration is only logged; the set-up still goes on and installs the
    // listeners.
    if (!sdk::isValid(configuration)) {
        // The key itself is a secret: only its shape is reported.
        platform::Log::line(kLog,
                            "the SDK configuration is invalid (the secret key must be 40 "
                            "lower-case hexadecimal characters); connections will fail");
    }
    auto manager = services.sdk->manager(configuration);

    auto listener = std::make_shared<StateListener>(services);
    // The runtime gets the listener too, because watchTraffic() later fetches it from there to
    // build its own switch.
    services.runtime->setListener(listener);
    manager->setDelegate(listener);
    // Weak: a later set-up replaces the listener while the SDK may still be reporting.
    std::weak_ptr<StateListener> weak = listener;
    const auto listen = trafficListener(services.runtime, manager, weak);
    // Runs on each status report. The listener hears the status first; only a connected status
    // goes on to the runtime.
    manager->setStateHandler([weak, runtime = std::weak_ptr(services.runtime), listen](int status) {
        if (auto current = weak.lock()) {
            current->stateChanged(status);
        }
        // A new connection's counters start again: one sample re-bases them.
        if (auto shared = runtime.lock(); shared && status == sdk::vpn_status::kConnected) {
            shared->connectionUp(listen);
        }
    });
    // A switch built by an earlier set-up points at that set-up's listener, so the demand is
    // restarted with one aimed at the new listener.
    services.runtime->restartTrafficDemand(trafficListener(services.runtime, manager, weak));
    if (auto shared = services.sdk->sharedManager()) {
        // TCP is put on the shared manager's list of excluded protocols at every set-up.
        sdk::ProtocolRecord tcp("TCP");
        tcp.name = "TCP";
        shared->setExcludedProtocols({tcp});
    }
    // The same listener also receives the system extension's callbacks.
    services.sdk->systemExtensionManager().setDelegate(listener);

    const auto& user = *services.user;
    const std::string username = user.vpnUsername();
    const auto password = user.vpnPassword();
    // Three cases: a signed-in user with name and password gets a shield listener and the
    // credential, a signed-out one has the credential cleared, and a signed-in one lacking either
    // value changes nothing.
    if (user.loggedIn() && !username.empty() && password) {
        auto shield = std::make_shared<EngineShieldStateListener>();
        services.runtime->setShieldListener(shield);
        manager->setBlockerDelegate(shield);
        manager->setCredential({username, *password});
    } else if (!user.loggedIn()) {
        // Nobody to connect as: the previous user's credential must not stay usable.
        manager->clearCredential();
    }
    // Signed in without a stored name or password (an unreadable keychain, say): the
    // credential an earlier set-up gave stays, so a connect still works.
}

// Passes the demand to the runtime together with the switch that carries it out. Without a manager
// the switch finds its weak pointer empty and does nothing.
void Engine::watchTraffic(bool watching) {
    auto manager = vpnManager();
    services_.runtime->watchTraffic(
        watching, trafficListener(services_.runtime, manager, services_.runtime->listener()));
}

void Engine::disconnect() {
    if (auto manager = vpnManager()) {
        manager->disconnect();
    }
    // The flag is cleared even when there was no manager to disconnect.
    if (services_.appManager) {
        services_.appManager->lastVPNStateConnected = false;
    }
}

// Works only on its arguments; the overload below supplies this engine's manager and store.
void Engine::reconnectAsNewAttempt(const std::shared_ptr<sdk::ConnectionManager>& manager,
                                   core::AppPreferences* preferences,
                                   const std::string& attemptId) {
    if (preferences) {
        // Stored before the reconnect starts, so whatever reads the identifier during it already
        // finds the new attempt. A missing store is logged and the reconnect still goes ahead.
        preferences->setOnGoingConnectionId(attemptId);
    } else {
        platform::Log::line("Engine", "no store for the new attempt's identifier");
    }
    if (!manager) {
        platform::Log::line("Engine", "no connection manager; the reconnect does nothing");
        return;
    }
    // The connectivity check is switched off before the reconnect is requested, so the order of
    // these two calls matters.
    manager->setInternetConnectivityCheck(false);
    manager->reconnect();
}

void Engine::reconnectAsNewAttempt(const std::string& attemptId) {
    reconnectAsNewAttempt(vpnManager(), services_.appPreference.get(), attemptId);
}

bool Engine::connectionRequested() const {
    return services_.runtime && services_.runtime->connectionRequested();
}

// Without a runtime nothing can be holding, so the answer is Off; connectionRequested() likewise
// answers false.
KillSwitchHold Engine::killSwitchHold() const {
    return services_.runtime ? services_.runtime->killSwitchHold() : KillSwitchHold::Off;
}

bool Engine::isFavorite(const std::string& id) const {
    for (const auto& favorite : *services_.preservedPreferences->sharedFavorites<Server>()) {
        // Compares identifiers alone; name and type play no part.
        if (favorite.id == id) {
            return true;
        }
    }
    return false;
}

// Takes a snapshot from three sources: the manager's status, the stored attempt identifier, and
// the SDK's details, which may be missing.
ConnectionInfo Engine::connectionInfo() const {
    auto manager = vpnManager();
    const int status = manager ? manager->status() : sdk::vpn_status::kDisconnected;
    ConnectionInfo info;
    // Any status other than connected or connecting is reported as Disconnected, and so is a
    // missing manager.
    info.state = status == sdk::vpn_status::kConnected    ? EngineConnectionState::Connected
                 : status == sdk::vpn_status::kConnecting ? EngineConnectionState::Connecting
                                                          : EngineConnectionState::Disconnected;
    info.connectionId = services_.appPreference->onGoingConnectionId();
    const auto details = manager ? manager->currentConnectionDetails() : std::nullopt;
    // Without details the text fields become empty strings and the two server flags false;
    // cancelled and manualDisconnection keep the defaults of ConnectionInfo.
    if (!details) {
        info.connectedTo = info.connectedIp = info.connectionDns = "";
        info.selectedProtocol = "";
        info.dialedProtocol = "";
        info.quantumResistentServer = info.obfuscationEnabled = false;
        return info;
    }
    // A city named "Paris" with code "FR" gives "Paris, FR", and without a code just "Paris". A
    // city without a name falls back to the country's name.
    if (details->city && details->city->name) {
        info.connectedTo = *details->city->name;
        if (details->city->countryCode) {
            *info.connectedTo += ", " + *details->city->countryCode;
        }
    } else {
        info.connectedTo = details->countryName;
    }
    info.connectedIp = details->serverIp;
    info.cancelled = details->cancelled;
    info.manualDisconnection = details->manualDisconnection;
    info.connectionDns = details->serverAddress;
    // The selected protocol comes from the settings and the dialed one from the details, so they
    // can differ: "Automatic" beside the name of the protocol in use.
    info.selectedProtocol =
        ConnectionEventProperties(services_.preservedPreferences, services_.appPreference)
            .selectedProtocolName();
    info.dialedProtocol = details->protocol ? details->protocol->sdkName().value_or("") : "";
    info.quantumResistentServer = details->quantumResistant;
    info.obfuscationEnabled = details->obfuscatedOpenVpn;
    return info;
}

// The error is not reported: the event says only that the request failed, with an empty name.
void Engine::recommendedLocationFailed(const std::optional<Error>&) {
    services_.eventTracker->track(Event::appRecommendedLocationResponse,
                                  json{{"succeed", false}, {"name", ""}});
}

// Stores the recommendation, or clears it when there is none, and then announces the change. It
// calls shared_from_this(), so the Engine must be owned by a shared_ptr.
void Engine::storeRecommended(std::optional<Server> record) {
    // The catalogue's builds and ping passes write this record too: through its ordered path a
    // pass that measured the older recommendation cannot bring it back after this one.
    auto write = [self = shared_from_this(), record]() mutable {
        // The favourite mark is looked up when the write runs, not when it is queued, so it
        // reflects the favourites of that moment.
        if (record) record->favorite = self->isFavorite(record->id);
        self->services_.appPreference->setRecommendedServer(record);
        // Posted after the store has been updated, so an observer that reads it finds the new
        // state. The notification carries the server, or no payload when the record was cleared.
        if (record) {
            self->services_.center.post(notification::kEngineRecommendedServerUpdated,
                                        std::any(*record));
        } else {
            self->services_.center.post(notification::kEngineRecommendedServerUpdated);
        }
    };
    // Without a fetcher there is no ordered path to join, and the write runs at once.
    if (services_.engineDataFetcher) {
        services_.engineDataFetcher->writeInOrder(std::move(write));
    } else {
        write();
    }
}

void Engine::refreshRecommendedLocation() {
    auto manager = vpnManager();
    // While connected the request is skipped and the stored recommendation stays.
    if (!manager || manager->status() == sdk::vpn_status::kConnected) {
        return;
    }
    auto self = std::make_shared<Engine>(services_);
    // Used when the SDK answers without a usable location: the old recommendation is cleared and
    // the failure tracked.
    auto fail = [self] {
        self->storeRecommended(std::nullopt);
        self->recommendedLocationFailed(std::nullopt);
    };
    manager->recommendedLocation(
        [self, fail](const std::optional<sdk::Location>& location) {
            if (!location) {
                platform::Log::line("[RECOMMENDED LOCATION] ERROR 1");
                return fail();
            }
            platform::Log::line("[RECOMMENDED LOCATION] UPDATED SUCCESSFUL");
            std::optional<Server> record;
            // A city takes precedence. If it lacks a name or country code the answer counts as
            // failed, even when a country is present.
            if (location->city) {
                const auto& city = *location->city;
                if (city.countryCode && city.name) {
                    // The numeric city id becomes the text identifier, so 12 is stored as "12"; a
                    // country uses its code both as identifier and as code.
                    record = Server(std::to_string(city.id), *city.name, ServerType::City,
                                    *city.countryCode);
                }
            } else if (location->country) {
                const auto& country = *location->country;
                if (country.code && country.name) {
                    record =
                        Server(*country.code, *country.name, ServerType::Country, *country.code);
                }
            }
            if (!record) {
                return fail();
            }
            self->services_.eventTracker->track(Event::appRecommendedLocationResponse,
                                                json{{"succeed", true}, {"name", record->name}});
            self->storeRecommended(record);
        },
        [self](const Error& error) {
            platform::Log::line("[RECOMMENDED LOCATION] ERROR 2");
            // An SDK error is only tracked. Unlike fail(), it leaves the earlier recommendation in
            // place.
            self->recommendedLocationFailed(error);
        });
}

// Asks the SDK where the connection ends and passes the answer through connectedLocationArrived().
// Tracking of failures and the completion are both sent to the main queue.
void Engine::getConnectedLocation(std::function<void(Result<ConnectedInfo>)> completion) {
    auto self = std::make_shared<Engine>(services_);
    auto failed = [self, completion](const std::optional<Error>& error) {
        // The substitute error serves the case without a manager, where the SDK supplied none.
        Error reported = error.value_or(
            Error{"QoxVPNErrorDomain", 4010, "The connected location could not be fetched", {}});
        platform::MainQueue::async([self, completion, reported] {
            self->services_.eventTracker->track(Event::appFailGetConnectedLocation,
                                                json{{"error", reported.localizedDescription}});
            if (completion) completion(reported);
        });
    };
    auto manager = vpnManager();
    if (!manager) {
        return failed(std::nullopt);
    }
    manager->connectedLocation(
        [self, completion](const std::optional<sdk::Location>& location) {
            self->connectedLocationArrived(location, completion);
        },
        failed);
}

// Chooses a display name and country code for the location, repairs the stored last connection,
// and then reports. A dedicated address is tried first, then the city, then the country.
void Engine::connectedLocationArrived(
    const std::optional<sdk::Location>& location,
    const std::function<void(Result<ConnectedInfo>)>& completion) {
    std::optional<std::string> name;
    std::optional<std::string> iso;
    std::optional<api::DedicatedIPDetail> detail;
    if (auto stored = services_.user->dedicatedIPDetail<nlohmann::json>()) {
        // A stored record that does not decode is treated as if there were none.
        if (auto decoded = api::DedicatedIPDetail::decode(*stored)) {
            detail = decoded.value();
        }
    }
    // The dedicated address is used only if the location reports that very address; the address
    // itself then serves as the name.
    if (detail && location && location->ip && *location->ip == detail->ip) {
        name = detail->ip;
        iso = detail->iso;
    } else if (location) {
        // The country's own code comes first; if it is missing, the city's country code is used,
        // and with neither there is no code.
        iso = location->country && location->country->code ? location->country->code
              : location->city                             ? location->city->countryCode
                                                           : std::nullopt;
        if (location->city && location->city->name) {
            name = *location->city->name;
            // City "Paris" with "FR" becomes "Paris, FR"; a country's name below is used without
            // its code.
            if (iso) {
                *name += ", " + *iso;
            }
        } else if (location->country) {
            name = location->country->name;
        }
    }
    // A name is set only where a location exists, so past this return the location can be
    // dereferenced.
    if (!name) {
        auto tracker = services_.eventTracker;
        platform::MainQueue::async([tracker, completion] {
            tracker->track(Event::appFailGetConnectedLocation,
                           json{{"error", "City/Country object not available"}});
            if (completion) {
                completion(Error{"ConnectedLocationError", 0, "City/Country not available", {}});
            }
        });
        return;
    }
    // Done before the completion is queued, so a caller that reads the last connection then finds
    // the repaired record.
    repairLastConnection(*location);
    ConnectedInfo info{name, iso, location->ip};
    platform::MainQueue::async([completion, info] {
        if (completion) completion(info);
    });
}

void Engine::repairLastConnection(const sdk::Location& location) {
    auto& appPreference = *services_.appPreference;
    const auto stored = appPreference.lastConnection<Server>();
    // Needs both a stored record to repair and a country in the answer; otherwise the record stays
    // untouched.
    if (!stored || !location.country) {
        return;
    }
    // Refers into the local copy, which keeps the old values available after the store is
    // overwritten below.
    const Server& old = stored->server;
    Server server;
    switch (old.type) {
        case ServerType::DedicatedIp:
            // For a dedicated server the address takes the place of the name.
            server = Server(old.id, old.ip, ServerType::DedicatedIp, old.code);
            break;
        case ServerType::Country:
            // Only this type takes its identity from the answer; each part the SDK left out keeps
            // its old value.
            server = Server(location.country->code.value_or(old.id),
                            location.country->name.value_or(old.name), ServerType::Country,
                            location.country->code.value_or(old.code));
            break;
        case ServerType::City:
            server = Server(old.id, old.name, ServerType::City, old.code);
            break;
        // Other server types are not rewritten at all.
        default:
            return;
    }
    // The constructor receives just identifier, name, type and code, so the rest is carried over
    // by hand. A new Server field that must survive a repair has to be copied here too.
    server.latency = old.latency;
    server.p2p = old.p2p;
    server.quantumResistant = old.quantumResistant;
    server.host = old.host;
    server.hosts = old.hosts;
    server.ip = old.ip;
    // Looked up again instead of copied, because a country's identifier may have changed above.
    server.favorite = isFavorite(server.id);

    catalogue::LastConnection record = *stored;
    record.server = server;
    // Replaced even when the answer names no server, in which case the stored identifier is
    // cleared.
    record.nasIdentifier = location.server ? location.server->nasId : std::nullopt;
    appPreference.setLastConnection<Server>(record);
    // A value missing on one side counts as a difference: stored "a" and none returned sends "a"
    // and "".
    if (stored->nasIdentifier != record.nasIdentifier) {
        services_.eventTracker->track(Event::appDetectIpMismatch,
                                      json{{"via", "Get Connected Location"},
                                           {"connected_NAS", stored->nasIdentifier.value_or("")},
                                           {"returned_NAS", record.nasIdentifier.value_or("")}});
    }
}

void Engine::pingDedicatedIP(Completion completion) {
    auto manager = vpnManager();
    const auto server = services_.preservedPreferences->dedicatedServer<Server>();
    if (!server || !manager) {
        return;
    }
    sdk::DedicatedIpPingRequest request;
    // The first listed host's DNS name is preferred; the server's own host is used when the list
    // is absent or empty.
    request.address =
        server->hosts && !server->hosts->empty() ? server->hosts->front().dns : server->host;
    request.serverIp = server->ip;
    // The callbacks capture the preferences instead of this, so the Engine need not outlive the
    // ping.
    auto preferences = services_.preservedPreferences;
    manager->pingDedicatedIp(
        request,
        [preferences, server = *server, completion](const std::optional<sdk::PingResult>& result) {
            Server measured = server;
            // An answer without a latency stores the unmeasured marker and still completes without
            // an error.
            measured.latency =
                result && result->latency ? *result->latency : Server::kUnmeasuredLatency;
            preferences->setDedicatedServer<Server>(measured);
            if (completion) completion(std::nullopt);
        },
        [completion](const Error& error) {
            // On an error the stored server keeps its previous latency.
            if (completion) completion(error);
        });
}

}  // namespace qox::engine
