/*
 * Drives what the application does by itself after launch: checks for updates, refreshes the
 * profile, connects automatically and keeps the dedicated server up to date. create() builds the
 * model, starts the requests and subscribes to notifications; from then on the handlers react on
 * the main queue. Engine readiness starts a timer that leads to the automatic connection, while
 * login, version and engine state changes become statuses for the delegate. Asynchronous callbacks
 * hold the model weakly, so they do nothing once it is gone.
 */
#include "ui/launch/initial_model.h"

#include "catalogue/connection_request.h"
#include "platform/log.h"

#include <any>
#include <map>

namespace qox::launch {

namespace {

using Kind = InitialModel::Status::Kind;
using catalogue::Server;
using catalogue::ServerType;

InitialModel::Status updateStatus(Kind kind, std::string version, std::string releaseNote,
                                  std::string downloadUrl) {
    return {kind, std::move(version), std::move(releaseNote), std::move(downloadUrl)};
}

}  // namespace

// Set-up happens here and not in the constructor because weak_from_this() works only once a
// shared_ptr owns the model. Tokens are restored before start(), which reads the login state and
// sends requests. Observers come last, so a notification posted synchronously during the earlier
// steps does not reach this model.
std::shared_ptr<InitialModel> InitialModel::create(Services services) {
    std::shared_ptr<InitialModel> model(new InitialModel(std::move(services)));
    if (model->services_.restoreTokens) {
        model->services_.restoreTokens();
    }
    model->start();
    if (model->services_.registerValueTransformers) {
        model->services_.registerValueTransformers();
    }
    model->addObservers();
    return model;
}

InitialModel::InitialModel(Services services) : services_(std::move(services)) {}

platform::NotificationCenter& InitialModel::center() const {
    return services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
}

// Has three answers: nullopt when nothing newer exists, false for an optional update, true for a
// mandatory one. Running 1.0 with 2.0 available is optional when the forced-until version is empty
// or 0.9, and mandatory when it is 1.0 or 1.5. With 1.0 available the answer is nullopt whatever
// the forced-until version says.
std::optional<bool> InitialModel::forceUpdateRequired(const std::string& availableVersion,
                                                      const std::string& forcedTillVersion,
                                                      const std::string& runningVersion) {
    if (compareVersions(availableVersion, runningVersion) <= 0) {
        return std::nullopt;
    }
    if (forcedTillVersion.empty()) {
        return false;
    }
    return compareVersions(forcedTillVersion, runningVersion) >= 0;
}

// Any difference counts, a lower stored version included. Returns true when the versions differed,
// even if no sign-out handler is set.
bool InitialModel::checkDataStoreVersion() {
    const std::int64_t stored = services_.appPreferences->dataStoreVersion();
    if (stored == services_.bundleDataStoreVersion) {
        return false;
    }
    if (services_.signOut) {
        services_.signOut();
    }
    // Written after the sign-out, so a sign-out that is cut short is tried again at the next
    // check.
    services_.appPreferences->setDataStoreVersion(services_.bundleDataStoreVersion);
    return true;
}

// Without a request service nothing is sent. The profile is refreshed only for a logged-in user,
// whereas the update check does not depend on a login.
void InitialModel::start() {
    if (!services_.requests) {
        return;
    }
    services_.requests->checkForUpdate(true);
    if (services_.user->loggedIn()) {
        services_.requests->refreshProfile();
    }
}

void InitialModel::addObservers() {
    // The observers are members of the model; a strong reference in their handlers would form a
    // cycle and keep the model alive for good.
    std::weak_ptr<InitialModel> weak = weak_from_this();
    auto observe = [&](const char* name, platform::NotificationCenter::Delivery delivery,
                       std::function<void(InitialModel&, const platform::Notification&)> handler) {
        // The returned handles are kept in observers_, which ties the subscriptions to the model's
        // lifetime.
        observers_.push_back(center().addScopedObserver(
            name, nullptr, delivery, [weak, handler](const platform::Notification& note) {
                if (auto self = weak.lock()) {
                    handler(*self, note);
                }
            }));
    };
    using Delivery = platform::NotificationCenter::Delivery;
    // The engine posts on the SDK's threads; its timers and reports belong on the main thread.
    observe(kVPNSDKInitialized, Delivery::MainQueue,
            [](InitialModel& self, const auto&) { self.engineInitialzed(); });
    observe(kVPNStateNotification, Delivery::MainQueue,
            [](InitialModel& self, const auto& note) { self.engineStateDidChanged(note.object); });
    observe(
        core::User::kLoggedInChanged, Delivery::MainQueue,
        [](InitialModel& self, const auto& note) { self.loggedInPreferenceChanged(note.object); });
    observe(kShowDashboard, Delivery::MainQueue,
            [](InitialModel& self, const auto& note) { self.showDashboard(note.object); });
    observe(kVersionCheckApiResponded, Delivery::MainQueue,
            [](InitialModel& self, const auto& note) { self.updateApiResponded(note.object); });
    observe(kVPNAccountDidChange, Delivery::MainQueue,
            [](InitialModel& self, const auto&) { self.vpnAccountSwitched(); });
}

// Runs each time the SDK reports that it is initialised, so it has to cope with being repeated. A
// busy engine is either disconnected or left alone, an idle one is asked for a fresh
// recommendation, and in both cases the auto-connect wait begins.
void InitialModel::engineInitialzed() {
    auto& engine = *services_.engine;
    if (LaunchEngine::isBusy(engine.vpnStatus())) {
        // Only a connection an earlier run left is dropped: a set-up rerun after sign-in can
        // report ready after the user has started connecting.
        if (!engine.connectionRequested()) engine.disconnect();
    } else {
        engine.refreshRecommendedLocation();
    }
    // Without a timer service there is no automatic connection.
    if (!services_.timers) {
        return;
    }
    std::weak_ptr<InitialModel> weak = weak_from_this();
    // A repeated SDK set-up restarts the wait rather than stacking a second auto-connect.
    autoConnectTimer_ = services_.timers->scheduleOnce(kAutoConnectDelay, [weak] {
        if (auto self = weak.lock()) {
            self->checkForAutoConnect();
        }
    });
}

// Everything is read when the timer fires, not when it was set, so a preference, update record or
// connection that changed during the delay counts.
void InitialModel::checkForAutoConnect() {
    const auto record = services_.appPreferences->updateAvailable();
    const auto mandatory = forceUpdateRequired(record.availableVersion, record.forcedTillVersion,
                                               services_.runningVersion);
    const int status = services_.engine->vpnStatus();
    auto& preference = *services_.preference;
    // Only a mandatory update holds the connection back: value_or(false) lets both an optional one
    // and none at all pass.
    if (!preference.reconnectOnLaunch() || mandatory.value_or(false) ||
        LaunchEngine::isBusy(status)) {
        return;
    }
    using Via = core::PreservedPreferences::AutoConnectVia;
    switch (preference.autoConnectVia()) {
        case Via::AutoSelect:
        case Via::Recommended:
            connectRecommendedServer();
            return;
        case Via::LastConnected: {
            // The front entry is the one dialled; with no recents nothing is connected.
            const auto recents = preference.recents<Server>();
            if (!recents.empty()) {
                connect(recents.front(), core::SelectedInterface::Recent);
            }
            return;
        }
        case Via::Location:
            // Without a stored location nothing happens; there is no fallback to the recommended
            // server.
            if (auto server = preference.autoConnectServer<Server>()) {
                connect(*server, core::SelectedInterface::List);
            }
            return;
    }
}

// With no stored recommendation this does not connect: it asks the engine for one and returns, and
// nothing here dials once that arrives.
void InitialModel::connectRecommendedServer() {
    if (auto server = services_.appPreferences->recommendedServer<Server>()) {
        connect(*server, core::SelectedInterface::Recommended);
        return;
    }
    services_.engine->refreshRecommendedLocation();
}

// Fills in the record of the attempt, announces the request and then hands both server and record
// to the engine entry that fits the server's type.
void InitialModel::connect(const Server& server, core::SelectedInterface interface) {
    catalogue::LastConnection record;
    record.selectedInterface = interface;
    record.connectVia = catalogue::ConnectionRequest::connectVia(server.type);
    record.selectedInterfaceScreen = core::SelectedInterfaceScreen::None;
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::AutoConnectOnLaunch;
    record.server = server;
    record.nasIdentifier = "";
    // Posted before the engine is called, so observers hear of the request ahead of any result,
    // and also for a type that is not dialled below.
    center().post(catalogue::ConnectionRequest::kConnectionRequestedNotification, server);

    std::weak_ptr<InitialModel> weak = weak_from_this();
    auto completion = [weak](const std::optional<Error>& error) {
        if (auto self = weak.lock()) {
            self->connectFinished(error);
        }
    };
    switch (server.type) {
        case ServerType::Country:
            services_.engine->connectCountry(server, record, completion);
            return;
        case ServerType::City:
            services_.engine->connectCity(server, record, completion);
            return;
        case ServerType::DedicatedIp:
            // A server without a host list is passed on with an empty one, so the engine gets a
            // valid vector in either case.
            services_.engine->connectDedicatedIP(
                server.hosts.value_or(std::vector<catalogue::DedicatedIPHost>{}), record,
                completion);
            return;
        case ServerType::FastestServer:
            // A quick connect left in the recents dials the fastest location again.
            services_.engine->connectFastest(record, completion);
            return;
        case ServerType::Shortcut:
            // Shortcuts have no connect entry at launch; the request was announced only.
            platform::Log::line("InitialModel",
                                "Auto-connect skipped: no entry for this location kind.");
            return;
    }
}

// Three refusals about the user's account bring up an alert. Success and other errors end here
// without a message.
void InitialModel::connectFinished(const std::optional<Error>& error) {
    if (!error) {
        return;
    }
    using Refusal = catalogue::ConnectionRequest::RefusalCode;
    switch (error->code) {
        case Refusal::kNoSubscription:
            kit::Alert::make(services_.alerts)->showNoSubscription();
            return;
        case Refusal::kUserExpired:
            kit::Alert::make(services_.alerts)->showUserExpired(kit::Alert::ExpirySource::connect);
            return;
        case Refusal::kUserDisabled:
            kit::Alert::make(services_.alerts)->showUserDisabled();
            return;
        default:
            return;
    }
}

void InitialModel::loggedInPreferenceChanged(const std::any& object) {
    // The pointer form of any_cast returns null instead of throwing when the type differs. The
    // match is exact: an int 1 is not taken for true, and the notification is ignored.
    const bool* value = std::any_cast<bool>(&object);
    if (value == nullptr) {
        return;
    }
    report(Status::of(*value ? Kind::LoggedIn : Kind::LoggedOut));
}

// A payload of another type leaves the stored flag as it was.
void InitialModel::showDashboard(const std::any& object) {
    if (const bool* value = std::any_cast<bool>(&object)) {
        showDashboard_ = *value;
    }
}

// Expects a map with a bool under "silent" and the reply under "version". If either is absent or
// has another type, the notification is dropped without a report.
void InitialModel::updateApiResponded(const std::any& object) {
    const auto* entries = std::any_cast<std::map<std::string, std::any>>(&object);
    if (entries == nullptr) {
        return;
    }
    auto silentEntry = entries->find("silent");
    auto versionEntry = entries->find("version");
    if (silentEntry == entries->end() || versionEntry == entries->end()) {
        return;
    }
    const bool* silent = std::any_cast<bool>(&silentEntry->second);
    const auto* reply = std::any_cast<CheckUpdateVersionModel>(&versionEntry->second);
    if (silent == nullptr || reply == nullptr) {
        return;
    }
    platform::Log::line(reply->description());

    // The reply names no forced-until version: none is mandatory through this path.
    const auto mandatory = forceUpdateRequired(reply->version, "", services_.runningVersion);
    const std::string downloadUrl = reply->app_binary_url.value_or("");
    auto update = [&](Kind kind) {
        report(updateStatus(kind, reply->version, reply->release_note_url, downloadUrl));
    };
    // Nothing newer is available. Only a check that was not silent gets the up-to-date status; a
    // silent one ends without a word.
    if (!mandatory) {
        if (!*silent) {
            report(Status::of(Kind::AppUptoDate));
        }
        return;
    }
    if (!*mandatory) {
        // A silent check reports an optional update only if the user has automatic checks on; a
        // check that is not silent reports it regardless. With 3.1 running and 3.2 in the reply, a
        // silent check with that preference off reports nothing.
        if (!*silent || services_.preference->automaticallyCheckForUpdate()) {
            update(Kind::UpdateAvailable);
        }
        return;
    }
    if (!LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        update(Kind::ForceUpdateAvailable);
    } else if (!*silent) {
        report(Status::of(Kind::ForceUpdateAvailableAndConnected));
    }
}

// Weighs the stored update record against the new engine state. It uses the record, not a fresh
// reply, so the forced-until version counts here.
void InitialModel::engineStateDidChanged(const std::any& object) {
    const auto info = services_.engine->stateReport(object);
    // The engine could not read a state from the payload, so there is nothing to act on.
    if (!info) {
        return;
    }
    const auto record = services_.appPreferences->updateAvailable();
    const auto mandatory = forceUpdateRequired(record.availableVersion, record.forcedTillVersion,
                                               services_.runningVersion);
    auto update = [&](Kind kind) {
        report(
            updateStatus(kind, record.availableVersion, record.releaseNoteURL, record.downloadUrl));
    };
    switch (info->state) {
        case LaunchEngine::kStateConnected:
            // Comparing the optional with true holds only for a stored true; neither nullopt nor
            // an optional update gets a report here.
            if (mandatory == true) {
                report(Status::of(Kind::LoggedIn));
            }
            return;
        case LaunchEngine::kStateUnableToConnect:
            // This tests whether a value is present, not whether it is true: an optional update
            // (false) enters as well and is reported as UpdateAvailable, a mandatory one as
            // ForceUpdateAvailable.
            if (mandatory) {
                update(*mandatory ? Kind::ForceUpdateAvailable : Kind::UpdateAvailable);
            }
            return;
        case LaunchEngine::kStateDisconnected:
            // Reported only after a manual disconnection; a connection that dropped for another
            // reason brings no update status.
            if (mandatory == true && info->manualDisconnection) {
                update(Kind::ForceUpdateAvailable);
            }
            return;
        default:
            return;
    }
}

// First step of a chain: fetch the dedicated address for the user, let the engine save the server
// and find its country, then store the server in the preferences. Each step starts from the
// previous one's callback, and the model may disappear in between.
void InitialModel::vpnAccountSwitched() {
    if (!services_.requests) {
        return;
    }
    std::weak_ptr<InitialModel> weak = weak_from_this();
    services_.requests->fetchDedicatedIp(services_.user->vpnUsername(), services_.user->uuid(),
                                         [weak](Result<DedicatedIpResponseModel> result) {
                                             if (auto self = weak.lock()) {
                                                 self->handleDedicatedIPResponse(std::move(result));
                                             }
                                         });
}

void InitialModel::handleDedicatedIPResponse(Result<DedicatedIpResponseModel> result) {
    if (!result) {
        // The error is kept for later display or checks, and a dedicated server stored earlier is
        // left in place.
        services_.preference->setDedicatedIpApiError(result.error());
        return;
    }
    const auto& detail = result.value().dedicatedIPDetail;
    // The country name is not known yet, so the ISO code stands in until storeDedicatedServer()
    // sets the name.
    Server server(detail.countryISO, detail.host, ServerType::DedicatedIp, detail.countryISO);
    server.host = detail.host;
    server.ip = detail.ip;
    std::weak_ptr<InitialModel> weak = weak_from_this();
    // The server is captured by value because the callback may run after this method has returned.
    services_.engine->saveDedicatedServer(server, [weak, server](Result<std::string> country) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Without a country nothing is stored: the earlier server and the earlier API error both
        // stay.
        if (!country) {
            platform::Log::line("InitialModel", "Dedicated IP country not found: " +
                                                    country.error().localizedDescription);
            return;
        }
        self->storeDedicatedServer(country.value(), server);
    });
}

void InitialModel::storeDedicatedServer(const std::string& countryName, Server server) {
    // An empty country name would leave the server without a label, so its host is used instead.
    server.name = countryName.empty() ? server.host : countryName;
    services_.preference->setDedicatedServer<Server>(server);
    // Clears an error left by an earlier fetch, now that a server has been stored.
    services_.preference->setDedicatedIpApiError(std::nullopt);
}

// A status reported while no delegate is set is dropped, not kept for one that is set later.
void InitialModel::report(const Status& status) {
    if (delegate_ != nullptr) {
        delegate_->initialModelStatusChanged(status);
    }
}

}  // namespace qox::launch
