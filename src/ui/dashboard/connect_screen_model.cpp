/*
 * Keeps the dashboard's observable fields in step with the VPN engine, the stored preferences and
 * the notification bar. Engine state events are the main input: they rewrite the title, shield and
 * location, and a failure also stores its error and properties, which a later click on the bar
 * reads to choose an action. server_ is the location the favourite button and favourite updates
 * act on. Callbacks that come back to the model hold it weakly, so an answer that arrives after
 * its end is dropped.
 */
#include "ui/dashboard/connect_screen_model.h"

#include "catalogue/connection_request.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/favorites_store.h"
#include "core/app_error.h"
#include "platform/log.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/outside_text.h"

#include <algorithm>
#include <cctype>

namespace qox::dashboard {

using Event = core::EventTracker::Event;
using State = StateEvent::State;
using Notification = NotificationBarController::Notification;

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes. "DE" comes back as "de", the form the flag fields take.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The raw action for which failed() and runErrorAction() both leave out their troubleshooting
// tracking.
constexpr const char* kShowAdvanceScreen = "show-advance-screen";

}  // namespace

// Gives the fields their first values before any engine event arrives. weak_from_this() is still
// empty during construction, so work that needs a callback or a delegate has to wait until a
// shared_ptr owns the model.
ConnectScreenModel::ConnectScreenModel(DashboardServices services,
                                       std::shared_ptr<kit::ConnectGate> gate)
    : services_(services),
      gate_(std::move(gate)),
      model_(services),
      connectButtonModel_(std::move(services)) {
    // While this flag is true, showLocation() says "loading" instead of "none" for a missing
    // server; recommendedServerUpdated() clears it.
    if (const auto& stored = services_.context.appPreferences) {
        // A stored country list says nothing yet: the welcome screen fills it before the
        // first sign-in, a second or so before the recommendation answers.
        awaitingFirstList_ = !stored->recommendedServer<catalogue::Server>();
    }
    showStoredToggles();
    updateStateTitle(State::Disconnected);
}

// Copies the four stored switches into their fields. It runs again on each appearance, so values
// changed elsewhere in the meantime show up here. Without preferences the fields keep what they
// had.
void ConnectScreenModel::showStoredToggles() {
    const auto& preferences = services_.context.preservedPreferences;
    if (!preferences) return;
    killSwitch.set(preferences->enableIKS());
    reconnectOnLaunch.set(preferences->reconnectOnLaunch());
    allowStreaming.set(preferences->allowStreaming());
    allowByPass.set(preferences->allowByPass());
}

int ConnectScreenModel::vpnStatus() const {
    return services_.vpnStatus();
}

void ConnectScreenModel::setAlreadyShownDetailScreen(bool value) {
    if (const auto& preferences = services_.context.preservedPreferences) {
        preferences->setIsAlreadyShownDetailScreen(value);
    }
}

void ConnectScreenModel::viewDidLoad() {
    if (!services_.refreshProfile) {
        platform::Log::line("Dashboard", "no request layer to refresh the profile with");
        return;
    }
    services_.refreshProfile();
}

// Fills the recent-location row from the first stored recent. A country shows its bare name, other
// types a title made of name and code. With no recents the name and flag become empty, so an
// earlier location does not linger in them.
void ConnectScreenModel::showRecentlyConnected(bool shown) {
    std::optional<catalogue::Server> recent;
    if (const auto& preferences = services_.context.preservedPreferences) {
        const auto recents = preferences->recents<catalogue::Server>();
        if (!recents.empty()) recent = recents.front();
    }
    std::string name;
    if (recent) {
        name = recent->type == catalogue::ServerType::Country
                   ? recent->name
                   : kit::locationTitle(recent->name, recent->code);
    }
    recentlyConnectedLocation.set(name);
    recentlyConnectedFlag.set(recent ? lowerCase(recent->code) : "");
    recentlyConnectedVisible.set(shown);
    recentlyConnectedEnabled.set(shown);
}

// The expiry notice and the toggles come before the status check, so they are brought up to date
// even with a tunnel up.
void ConnectScreenModel::viewWillAppear() {
    showExpiredTopbarIfNeeded();
    showStoredToggles();
    if (const auto& preferences = services_.context.preservedPreferences) {
        preferences->setIsFromDetail(false);
    }
    const int status = vpnStatus();
    // With a tunnel up or on its way, the engine events own the title and location. Going on would
    // draw a disconnected dashboard over a live session.
    if (status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected) return;
    showRecommendedLocation();
    showRecentlyConnected(false);
    updateStateTitle(State::Disconnected);
    setAlreadyShownDetailScreen(false);
}

// Display.

void ConnectScreenModel::updateStateTitle(State state) {
    // UnableToConnect looks just like Disconnected; what sets it apart is the notice that failed()
    // posts. States without a case leave the fields alone.
    switch (state) {
        case State::Connected:
            title.set(services_.localized("dashboard.state.connected"));
            titleColor.set("dashboardConnectedTitle");
            shieldImage.set("ConnectedShield");
            panel.set(Panel::connected);
            infoCardArrowWidth.set(26);
            connectButtonTitle.set(services_.localized("vpn.disconnect"));
            break;
        // The panel is not set here, so the one from the previous state stays until the attempt
        // ends as connected or disconnected.
        case State::Connecting:
            shieldImage.set("Connecting");
            title.set(services_.localized("dashboard.state.connecting"));
            titleColor.set("dashboardDisconnectedTitle");
            infoCardArrowWidth.set(0);
            connectButtonTitle.set(services_.localized("vpn.disconnect"));
            break;
        case State::Disconnected:
        case State::UnableToConnect:
            title.set(services_.localized("dashboard.state.unsecured"));
            titleColor.set("dashboardDisconnectedTitle");
            shieldImage.set("DisconnectShield");
            panel.set(Panel::disconnected);
            infoCardArrowWidth.set(26);
            connectButtonTitle.set(services_.localized("vpn.connect"));
            break;
        default:
            break;
    }
}

// Draws the location card, or a placeholder text without a server. dedicatedShowsIp is true for a
// requested location and false for an offered one, so a dedicated server reads as its IP while it
// is being dialled and as its title while it is only on offer.
void ConnectScreenModel::showLocation(const std::optional<catalogue::Server>& server,
                                      bool dedicatedShowsIp) {
    using catalogue::ServerType;
    std::string name;
    if (!server) {
        name = services_.localized(awaitingFirstList_ ? "dashboard.location.loading"
                                                      : "dashboard.location.none");
    } else if (server->type == ServerType::Country) {
        name = server->name;
    } else if (server->type == ServerType::DedicatedIp && dedicatedShowsIp) {
        name = server->ip;
    } else {
        name = kit::locationTitle(server->name, server->code);
    }
    locationName.set(name);
    locationOffered.set(server.has_value());
    favoriteImage.set(server && server->favorite ? "LocationsFavoriteFilled"
                                                 : "LocationsFavoriteUnfilled");
    flagCode.set(server ? lowerCase(server->code) : std::string());
}

// Offers the first recent location, else the stored recommendation. connectToOffered() follows the
// same order, so the card names what a click on it dials; change both together. server_ becomes
// empty when neither is stored.
void ConnectScreenModel::showRecommendedLocation() {
    std::optional<catalogue::Server> offered;
    if (const auto& preferences = services_.context.preservedPreferences) {
        const auto recents = preferences->recents<catalogue::Server>();
        if (!recents.empty()) offered = recents.front();
    }
    if (!offered && services_.context.appPreferences) {
        offered = services_.context.appPreferences->recommendedServer<catalogue::Server>();
    }
    server_ = offered;
    showLocation(offered, false);
}

// The id matters beyond display: notificationBarButtonClicked() matches it to open the renewal
// page on the primary button.
void ConnectScreenModel::showExpiredTopbarIfNeeded() {
    if (!model_.isSubscriptionExpired()) return;
    auto item = notice(kUserExpiredNotification);
    item.message = services_.localized("user.subscription.expired.message");
    item.primaryButtonTitle = services_.localized("user.expire.popup.button.one");
    item.isFromExpire = true;
    showNotice(item);
}

// A payload that is no traffic sample, or a sample that yields no text, leaves both labels as they
// are. Old totals therefore go away only when something blanks them, as the Connecting state does.
void ConnectScreenModel::engineDataTransmitted(const std::any& object) {
    const auto sample = services_.events.traffic(object);
    if (!sample) return;
    const auto texts = TrafficText::format(*sample, services_.decimalMark);
    if (!texts) return;
    dataIn.set(texts->dataIn + " " + texts->dataInUnit);
    dataOut.set(texts->dataOut + " " + texts->dataOutUnit);
}

void ConnectScreenModel::getConnectedLocation() {
    const auto& preferences = services_.context.appPreferences;
    const auto id = preferences ? preferences->onGoingConnectionId() : std::nullopt;
    // One answer per connection id is enough. With id A loaded, a repeated Connected event for A
    // asks nothing, while a later attempt with id B asks again.
    if (locationLoadedForId_ && *locationLoadedForId_ == id) return;
    if (!services_.getConnectedLocation) {
        platform::Log::line("Dashboard", "no engine to ask for the connected location");
        return;
    }
    std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
    services_.getConnectedLocation([weak](Result<ConnectedLocation> answer) {
        if (auto self = weak.lock()) self->showConnectedLocation(answer);
    });
}

// Replaces the requested name and flag with what the engine reports. An error or an incomplete
// answer returns early, which keeps the location already on screen and leaves the id unrecorded,
// so the next Connected event asks again.
void ConnectScreenModel::showConnectedLocation(const Result<ConnectedLocation>& answer) {
    if (!answer) {
        platform::Log::line("Dashboard",
                            "[getConnectedLocation] Failed to fetch connected location: " +
                                answer.error().localizedDescription);
        return;
    }
    const auto& location = answer.value();
    if (!location.locationName || !location.isoCode) {
        platform::Log::line("Dashboard",
                            "[getConnectedLocation] Missing code or name — skipping UI update");
        return;
    }
    // server_ moves to the server stored with the last connection, so the favourite button acts on
    // that one. The name and flag shown still come from the engine's answer.
    const auto& preferences = services_.context.appPreferences;
    if (preferences) {
        const auto last = preferences->lastConnection<catalogue::Server>();
        server_ = last ? std::optional(last->server) : std::nullopt;
    }
    locationLoadedForId_ = preferences ? preferences->onGoingConnectionId() : std::nullopt;
    locationName.set(*location.locationName);
    locationOffered.set(true);
    connectedName.set(*location.locationName);
    const auto code = lowerCase(*location.isoCode);
    flagCode.set(code);
    connectedFlag.set(code);
}

// State handling.

std::optional<nlohmann::json> ConnectScreenModel::propertiesFrom(const nlohmann::json& userInfo) {
    // Only a JSON object counts as the attempt's properties. Null, an array or a plain value gives
    // nullopt, and the troubleshooting request then cannot be made.
    if (!userInfo.is_object()) return std::nullopt;
    return userInfo;
}

// The common base of this model's notices: red, closeable and with the model as delegate, so that
// button clicks come back to notificationBarButtonClicked(). It uses weak_from_this(), so the
// model must already be owned by a shared_ptr.
Notification ConnectScreenModel::notice(std::string id) {
    Notification item;
    item.id = std::move(id);
    item.closeable = true;
    item.color = NotificationBarController::Color::Red;
    item.delegate = weak_from_this();
    return item;
}

// Notices are posted only through here, which keeps the tracking of shown notices complete.
void ConnectScreenModel::showNotice(const Notification& item) {
    model_.trackTopbarShown(item);
    services_.center().post(kShowNotification, std::any(item));
}

void ConnectScreenModel::hideNotice() {
    services_.center().post(kHideNotification);
}

// Remembers the server of the coming attempt until the engine reports Connecting. A payload of
// another type clears it, so an older request is not drawn for a new attempt.
void ConnectScreenModel::connectionRequested(const std::any& object) {
    const auto* server = std::any_cast<catalogue::Server>(&object);
    requestedServer_ = server ? std::optional(*server) : std::nullopt;
}

// Draws the requested location once per connection id; repeated Connecting events for the same
// attempt change nothing.
void ConnectScreenModel::showRequestedLocation() {
    const auto& preferences = services_.context.appPreferences;
    const auto id = preferences ? preferences->onGoingConnectionId() : std::nullopt;
    if (connectingForId_ && *connectingForId_ == id) return;
    // The id is recorded before the request is checked, so an attempt without a known server keeps
    // the current card and is not looked at again.
    connectingForId_ = id;
    if (!requestedServer_) return;
    server_ = requestedServer_;
    showLocation(requestedServer_, true);
}

// Turns an engine event into display changes and into the error state that the notice buttons read
// later. A payload that cannot be read as a state event is ignored.
void ConnectScreenModel::engineStateDidChanged(const std::any& object,
                                               const nlohmann::json& userInfo) {
    const auto event = services_.events.state(object);
    if (!event) return;
    switch (event->state) {
        case State::Connected:
            error_.reset();
            utcProperties_.reset();
            hideNotice();
            updateStateTitle(State::Connected);
            showRecentlyConnected(true);
            getConnectedLocation();
            // Arms the reconnect in networkReachablityChanged() for when the network comes back.
            // loginChanged() disarms it on sign-out.
            if (services_.context.appManager)
                services_.context.appManager->lastVPNStateConnected = true;
            break;
        case State::Connecting:
            hideNotice();
            error_.reset();
            // A new session starts from nothing: its first samples stay under the 1 KB the
            // labels wait for, and meanwhile they must not show the last session's totals.
            dataIn.set("");
            dataOut.set("");
            updateStateTitle(State::Connecting);
            showRequestedLocation();
            break;
        // Only the cause is kept between two dials. The title, card and notices stay as they are
        // until the next state settles them.
        case State::Redialing:
            error_ = event->error;
            utcProperties_ = propertiesFrom(userInfo);
            break;
        case State::Disconnected:
            // The error goes together with its notice: a click that still arrives from the bar
            // finds no error_, and runErrorAction() returns at once.
            error_.reset();
            utcProperties_.reset();
            hideNotice();
            dismissPresentedControllers();
            updateStateTitle(State::Disconnected);
            setAlreadyShownDetailScreen(false);
            showRecommendedLocation();
            break;
        case State::UnableToConnect:
            failed(*event, userInfo);
            break;
        // A closing tunnel keeps its present look until Disconnected arrives and resets the
        // screen.
        case State::Disconnecting:
        case State::UnableToBrowse:
            break;
    }
}

// Puts the dashboard back to its disconnected look, then builds a notice from the event's error. A
// missing error or the silent code still resets the screen and runs the kill-switch check, but
// shows no notice.
void ConnectScreenModel::failed(const StateEvent& event, const nlohmann::json& userInfo) {
    updateStateTitle(State::UnableToConnect);
    setAlreadyShownDetailScreen(false);
    showRecommendedLocation();
    // Both members must be set before the notice is built: actionButtonTitle() and the tracking
    // below read them, and so do later clicks on the bar.
    error_ = event.error;
    utcProperties_ = propertiesFrom(userInfo);
    killSwitchFollowUp();
    dismissPresentedControllers();
    if (!error_ || error_->code == kSilentErrorCode) return;

    // The first text that exists wins. For code 42 that is the entry "error.42", then the
    // translated text of a matching built-in record, then the error's own message, then the
    // generic text.
    auto item = notice(kUtcNotification);
    item.title = services_.localized("cannot.connect");
    // Codes without a text of their own show the error's message, else the generic one: never
    // a bare key.
    if (auto own = services_.localizedIfPresent("error." + std::to_string(error_->code))) {
        item.message = std::move(*own);
    } else {
        // The built-in records keep English texts: shown, they take the interface's language.
        const auto& localizer = services_.context.localizer;
        // The result is a key and not a text, so it goes through localized() before
        // formatMessage() gets it with the code. Without a localizer the lookup hands its argument
        // back unchanged.
        const auto builtIn =
            core::AppError::builtInMessageKey(*error_, [&localizer](const std::string& text) {
                return localizer ? localizer->fallbackString(text) : text;
            });
        if (builtIn) {
            item.message =
                core::AppError::formatMessage(services_.localized(*builtIn), error_->code);
        } else if (error_->message && !error_->message->empty()) {
            // The error's own message is shown as it came, without passing through
            // formatMessage().
            item.message = *error_->message;
        } else {
            item.message = core::AppError::formatMessage(
                services_.localized("app.error.generic.message"), error_->code);
        }
    }
    // An empty button text in the record counts as missing, and the title is then derived from the
    // action. The secondary button has no such fallback and can end up with an empty title.
    item.primaryButtonTitle = error_->primaryCta && !error_->primaryCta->empty()
                                  ? *error_->primaryCta
                                  : actionButtonTitle();
    item.secondaryButtonTitle = error_->secondaryCta.value_or("");
    // A missing action compares as an empty string, so an error without one is still tracked as
    // leading to troubleshooting.
    if (error_->action.value_or("") != kShowAdvanceScreen) {
        model_.trackTroubleshootShown("disconnected", false, utcProperties_);
    }
    showNotice(item);
}

std::string ConnectScreenModel::actionButtonTitle() const {
    // A record without a button text of its own still offers what its action does; with no
    // action, the troubleshooting it leads to (which needs the attempt's properties).
    using Action = core::AppError::AppErrorAction;
    // An unrecognised raw value is treated like a missing one. Without properties the title is
    // then empty, which fits runErrorAction(): it would have nothing to open.
    const auto action = core::AppError::actionFromRawValue(error_->action.value_or(""));
    if (!action) {
        return utcProperties_ ? services_.localized("dashboard.error.action.troubleshoot") : "";
    }
    switch (*action) {
        case Action::Expired:
            return services_.localized("dashboard.error.action.expired");
        case Action::Support:
            return services_.localized("dashboard.error.action.support");
        case Action::ShowProtocolScreen:
            return services_.localized("dashboard.error.action.protocols");
        case Action::ShowLocationScreen:
            return services_.localized("dashboard.error.action.locations");
        case Action::Logout:
            return services_.localized("dashboard.error.action.logout");
        case Action::ShowAdvanceScreen:
            return services_.localized("dashboard.error.action.advanced");
    }
    // The cases above all return, so this only serves a value outside them.
    return {};
}

// After a failed connection, asks whether a firewall is enabled and, if so, shows the alert that
// carries the reconnect countdown. The answer comes through a callback, so the notice from
// failed() does not wait for it.
void ConnectScreenModel::killSwitchFollowUp() {
    const auto vpn = services_.context.vpn;
    if (!vpn) return;
    std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
    vpn->isAnyFirewallEnabled([weak](bool enabled) {
        auto self = weak.lock();
        if (!enabled || !self) return;
        // WireGuard gets no such alert. Missing preferences do not count as WireGuard, so the
        // alert still appears then.
        if (const auto& preferences = self->services_.context.preservedPreferences;
            preferences &&
            preferences->selectedProtocol() == core::PreservedPreferences::VPNProtocol::WireGuard) {
            return;
        }
        std::pair<std::any, std::shared_ptr<AutoDialModel>> dial;
        // The factory is optional and may return a view together with its model. If no model comes
        // back, a plain one takes its place, so the pointers below are always set.
        if (self->makeAutoDial) dial = self->makeAutoDial();
        if (!dial.second) dial.second = std::make_shared<AutoDialModel>(self->services_);
        // The member keeps the countdown alive after this callback ends. The alert's closure holds
        // the same model weakly, so it stops its own countdown even if a later failure has put
        // another one in autoDial_.
        self->autoDial_ = dial.second;
        std::weak_ptr<AutoDialModel> countdown = dial.second;
        self->services_.alert()->showUnableToConnectWithKillSwitch(
            std::move(dial.first), [countdown] {
                if (auto model = countdown.lock()) model->stop();
            });
    });
}

// Expects a JSON object such as {"reachable": false}; a missing key or a value that is not a
// boolean is ignored. Losing the network shows a notice, and getting it back hides the notice and
// may reconnect.
void ConnectScreenModel::networkReachablityChanged(const std::any& object) {
    const auto* json = std::any_cast<nlohmann::json>(&object);
    if (!json || !json->is_object() || !json->contains("reachable") ||
        !(*json)["reachable"].is_boolean()) {
        return;
    }
    // An attempt already under way is left to finish: a reconnect from here would come on top of
    // it.
    if (vpnStatus() == kit::VpnControls::kConnecting) return;
    if (!(*json)["reachable"].get<bool>()) {
        auto item = notice(kNoInternetBar);
        item.message = services_.localized("no.internet");
        showNotice(item);
        return;
    }
    hideNotice();
    const auto& appManager = services_.context.appManager;
    // Reconnects only when the flag from the last Connected state is still set, so a session that
    // never connected is not started by a network change.
    if (!appManager || !appManager->lastVPNStateConnected) return;
    services_.reconnect();
}

// Acts only on a payload of false, which means signed out. True, or a payload that is not a bool,
// changes nothing.
void ConnectScreenModel::loginChanged(const std::any& object) {
    const auto* signedIn = std::any_cast<bool>(&object);
    if (!signedIn || *signedIn) return;
    hideNotice();
    // A signed-out app must not reconnect when the network comes back.
    if (services_.context.appManager) services_.context.appManager->lastVPNStateConnected = false;
}

void ConnectScreenModel::accountSwitched() {
    hideNotice();
}

// The toggles show the fields and not the store, so the fields are cleared first and even when
// there are no preferences to write to.
void ConnectScreenModel::preferencesCleared() {
    allowStreaming.set(false);
    allowByPass.set(false);
    if (const auto& preferences = services_.context.preservedPreferences) {
        preferences->setAllowStreaming(false);
        preferences->setAllowByPass(false);
    }
}

// The loading flag falls even during a session, so a later empty offer reads as "none". The card
// itself is redrawn only without a tunnel, because it has to keep naming the connected location.
void ConnectScreenModel::recommendedServerUpdated() {
    awaitingFirstList_ = false;
    const int status = vpnStatus();
    if (status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected) return;
    showRecommendedLocation();
}

// Follows a favourite change made elsewhere. Only an update whose id matches the server on the
// card counts; it changes the local copy and the image and writes nothing back to the catalogue.
void ConnectScreenModel::favoritesUpdated(const std::any& object) {
    const auto* update = std::any_cast<catalogue::FavoritesUpdate>(&object);
    if (update == nullptr || !server_ || server_->id != update->object.id) return;
    server_->favorite = update->favoriteNow();
    favoriteImage.set(server_->favorite ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled");
}

// Actions.

void ConnectScreenModel::connectOrDisconnect(int tag) {
    const auto& context = services_.context;
    // Stopping comes before the gate: a user whom the gate would refuse can still disconnect. When
    // the click has stopped a tunnel, it must not go on to start a new one.
    if (services_.stopActiveTunnel(vpnStatus())) return;
    if (!gate_ || !gate_->canUserConnect()) return;
    if (tag != 0) {
        // The card dials the location it names.
        connectButtonModel_.connectToOffered();
        return;
    }
    // Tag 0 dials the first recent location only. With no recents it does nothing, unlike the
    // card, which falls back to the recommendation.
    if (!context.preservedPreferences) return;
    const auto recents = context.preservedPreferences->recents<catalogue::Server>();
    if (!recents.empty()) connectButtonModel_.connect(recents.front());
}

// Changes the catalogue and mirrors the result in server_ at once, so a second click goes the
// other way without waiting for a favourites update.
void ConnectScreenModel::favoriteClicked() {
    if (!server_) return;
    const auto& catalogue = services_.context.catalogue;
    if (!catalogue) return;
    if (server_->favorite) {
        catalogue->favorites().removeFavorite(*server_);
        server_->favorite = false;
    } else {
        catalogue->favorites().addFavorite(*server_, catalogue::FavoriteVia::Recent);
        server_->favorite = true;
    }
    favoriteImage.set(server_->favorite ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled");
}

// The kill switch takes its new value from on. The other three flip what is stored, and on serves
// at most as a temporary display value, so the store decides the outcome.
void ConnectScreenModel::toggleSwitch(int tag, bool on) {
    const auto& preferences = services_.context.preservedPreferences;
    if (!preferences) return;
    switch (tag) {
        case kKillSwitch: {
            const int status = vpnStatus();
            if (status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected) {
                // The setting may not change while a tunnel is up or starting, so the toggle,
                // already moved by the click, is put back to the stored value before the alert.
                showKillSwitch(preferences->enableIKS());
                services_.alert()->showKillSwitchCannotChange(window);
                return;
            }
            setKillSwitch(on);
            return;
        }
        case kConnectOnLaunch:
            preferences->setReconnectOnLaunch(!preferences->reconnectOnLaunch());
            // Reading the store back makes the field show what was kept and not what was clicked.
            reconnectOnLaunch.set(preferences->reconnectOnLaunch());
            return;
        case kStreaming:
        // Streaming and bypass exclude each other. With bypass on, a click on streaming asks
        // first, and a yes flips both: streaming ends on and bypass off.
        case kBypass: {
            const bool streaming = tag == kStreaming;
            std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
            auto flip = [weak, streaming](bool both) {
                auto self = weak.lock();
                if (!self) return;
                // Each run inverts the stored values, so it may run only once per click; a second
                // run would undo the first.
                auto& store = *self->services_.context.preservedPreferences;
                if (both && streaming) store.setAllowByPass(!store.allowByPass());
                if (both && !streaming) store.setAllowStreaming(!store.allowStreaming());
                if (streaming) {
                    store.setAllowStreaming(!store.allowStreaming());
                } else {
                    store.setAllowByPass(!store.allowByPass());
                }
                self->allowStreaming.set(store.allowStreaming());
                self->allowByPass.set(store.allowByPass());
            };
            const bool other =
                streaming ? preferences->allowByPass() : preferences->allowStreaming();
            // With the other switch off there is no conflict and nothing to ask.
            if (!other) {
                flip(false);
                return;
            }
            // A refusal leaves both as they were; the toggle redraws from the store.
            allowStreaming.set(streaming ? on : allowStreaming.get());
            // The clicked value goes into the field before the question, so that restoring the
            // stored one after a refusal is a real change and moves the toggle back.
            allowByPass.set(streaming ? allowByPass.get() : on);
            auto confirmed = [flip, weak](bool yes) {
                if (yes) {
                    flip(true);
                } else if (auto self = weak.lock()) {
                    self->allowStreaming.set(
                        self->services_.context.preservedPreferences->allowStreaming());
                    self->allowByPass.set(
                        self->services_.context.preservedPreferences->allowByPass());
                }
            };
            if (streaming) {
                services_.alert()->showStreamingServersWarning(confirmed);
            } else {
                services_.alert()->showBypassCensorshipWarning(confirmed);
            }
            return;
        }
        default:
            return;
    }
}

// Switching off is stored at once, and the firewall is taken down afterwards. Switching on depends
// on the helper, so nothing is stored until killSwitchInstalled() has the answer. Preferences must
// exist here; toggleSwitch() checks that before calling.
void ConnectScreenModel::setKillSwitch(bool on) {
    const auto& preferences = services_.context.preservedPreferences;
    if (!on) {
        preferences->setEnableIKS(false);
        killSwitch.set(false);
        model_.track(Event::appToggleIks,
                     {{"status", preferences->enableIKS() ? "enabled" : "disabled"}});
        if (!services_.context.vpn) return;
        std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
        // The answer tells whether the firewall is still on. Only then is the user told; the
        // stored setting remains off either way.
        services_.context.vpn->disableFirewall([weak](bool stillOn) {
            auto self = weak.lock();
            if (!stillOn || !self) return;
            self->services_.alert()->show(
                self->services_.localized("dashboard.firewall.still.on.title"),
                self->services_.localized("dashboard.firewall.still.on.message"));
        });
        return;
    }
    const auto vpn = services_.context.vpn;
    if (!vpn) {
        // With no VPN object there is no helper to ask about, so the switch-on is refused and the
        // toggle goes back.
        showKillSwitch(false);
        return;
    }
    std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
    vpn->isHelperInstalled([weak](bool installed) {
        if (auto self = weak.lock()) self->killSwitchInstalled(installed);
    });
}

void ConnectScreenModel::firewallStillOn() {
    services_.alert()->show(
        services_.localized("dashboard.firewall.still.on.title"),
        services_.localized("dashboard.firewall.still.on.disconnected.message"));
}

// The second step of switching on. Without a helper the setting is first stored as off, so an
// installation that is pending or fails never leaves a kill switch marked on with no helper behind
// it; the installation's result then sets the final value.
void ConnectScreenModel::killSwitchInstalled(bool installed) {
    const auto& preferences = services_.context.preservedPreferences;
    preferences->setEnableIKS(installed);
    killSwitch.set(installed);
    if (installed) {
        model_.track(Event::appToggleIks,
                     {{"status", preferences->enableIKS() ? "enabled" : "disabled"}});
        return;
    }
    std::weak_ptr<ConnectScreenModel> weak = weak_from_this();
    services_.context.vpn->installHelper([weak](Result<bool> result) {
        auto self = weak.lock();
        if (!self) return;
        auto& store = *self->services_.context.preservedPreferences;
        if (!result) platform::Log::line("Dashboard", result.error().localizedDescription);
        // An error and a successful answer of false both count as not installed. The value is read
        // only once the result is known to hold one.
        const bool ok = result && result.value();
        store.setEnableIKS(ok);
        self->services_.alert()->show(
            "",
            self->services_.localized(ok ? "helpertool.installed" : "helpertool.not.installed"));
        if (ok) self->model_.track(Event::appToggleIks, {{"status", "enabled"}});
        // The outcome of the installation is tracked both ways, while the toggle event above is
        // sent only when the switch really went on.
        self->model_.track(Event::appHelpertool, {{"installed", ok ? "true" : "false"}});
        self->showKillSwitch(ok);
    });
}

void ConnectScreenModel::showKillSwitch(bool on) {
    // The click has flipped the toggle already, and an unchanged value announces nothing: a
    // refused or failed switch-on would leave it showing "on" over a kill switch that is off,
    // and the next click would then turn "off" what never was on.
    killSwitch.set(!on);
    // On a refused switch-on the field goes from false to true and back to false; this last step
    // is the change that redraws the toggle.
    killSwitch.set(on);
}

// Uses the same tags as toggleSwitch(); an unknown tag gives an empty text.
std::string ConnectScreenModel::infoTooltipText(int tag) const {
    switch (tag) {
        case kKillSwitch:
            return services_.localized("dashboard.tooltip.kill");
        case kConnectOnLaunch:
            return services_.localized("dashboard.tooltip.connection");
        case kStreaming:
            return services_.localized("dashboard.tooltip.stream");
        case kBypass:
            return services_.localized("dashboard.tooltip.bypass");
        default:
            return {};
    }
}

void ConnectScreenModel::dismissPresentedControllers() {
    // The connection's details go with the connection: they no longer cover the toggles.
    infoCardExpanded.set(false);
    if (dismissPresented) dismissPresented();
}

void ConnectScreenModel::toggleInfoCard() {
    infoCardExpanded.set(!infoCardExpanded.get());
}

void ConnectScreenModel::showPreferencesScreen() {
    if (const auto& preferences = services_.context.preservedPreferences) {
        // Stored before the tab change is posted, so whatever reacts to the post already finds it
        // set. viewWillAppear() clears it when the dashboard returns.
        preferences->setIsFromDetail(true);
    }
    services_.center().post(kit::AppMainViewController::kAppShowController,
                            std::any(kit::AppMainViewController::Tab::Prefences));
}

void ConnectScreenModel::showLocationScreen() {
    // During an attempt the request is dropped, so the user stays on the dashboard until it
    // succeeds or fails.
    if (vpnStatus() == kit::VpnControls::kConnecting) return;
    services_.center().post(kit::AppMainViewController::kAppShowController,
                            std::any(kit::AppMainViewController::Tab::Locations));
}

// Handles two notices, the failed connection and the expired subscription; clicks on others, such
// as the one for a lost network, are ignored. Closing is only tracked and leaves error_ in place.
void ConnectScreenModel::notificationBarButtonClicked(NotificationBarAction button,
                                                      const Notification& notification) {
    const bool utc = notification.id == kUtcNotification;
    if (!utc && notification.id != kUserExpiredNotification) return;
    if (button == NotificationBarAction::close) {
        model_.trackTopbarClosed(notification.title + " " + notification.message,
                                 notification.primaryButtonTitle.value_or(""),
                                 notification.secondaryButtonTitle.value_or(""));
        model_.trackTroubleshootCancelled(utcProperties_);
        return;
    }
    if (utc) {
        runErrorAction(button, notification);
    } else if (button == NotificationBarAction::primary) {
        model_.openRenewalPage();
    }
}

// Carries out the action of the stored error. Both buttons lead to the same action; which one was
// clicked decides only the event and title that are tracked.
void ConnectScreenModel::runErrorAction(NotificationBarAction button,
                                        const Notification& notification) {
    if (!error_) return;
    // A copy, because an action such as signing out can set off a state event that resets error_
    // while the code below still reads the error.
    const auto error = error_;
    const bool secondary = button == NotificationBarAction::secondary;
    const std::string action = error->action.value_or("");
    model_.track(
        secondary ? Event::appClickTopbarSecondaryCta : Event::appClickTopbarPrimaryCta,
        {{"title", (secondary ? notification.secondaryButtonTitle : notification.primaryButtonTitle)
                       .value_or("")},
         {"action", action}});
    using Action = core::AppError::AppErrorAction;
    const auto known = core::AppError::actionFromRawValue(action);
    // No recognised action means troubleshooting, which needs the attempt's properties. Without
    // them the click has been tracked but nothing is requested and no start is recorded.
    if (!known) {
        if (!utcProperties_) return;
        // The "error" entry holds the same wrapper type as error_ and not the bare record, so a
        // receiver has to any_cast to that type.
        std::map<std::string, std::any> request{{"utcProperties", std::any(*utcProperties_)},
                                                {"error", std::any(error)}};
        services_.center().post(kRequestTroubleshoot, std::any(std::move(request)));
    } else {
        switch (*known) {
            case Action::Expired:
                services_.alert()->showUserExpired(kit::Alert::ExpirySource::connect);
                break;
            case Action::Support:
                // A stored address that does not parse opens nothing and ends here.
                if (!error->url || !model_.openDecorated(*error->url)) return;
                break;
            case Action::ShowProtocolScreen:
                // The callback is optional; without it no screen opens, but the tracking below
                // still runs.
                if (performPreferencesSegue) performPreferencesSegue(1);
                break;
            case Action::ShowLocationScreen:
                services_.center().post(kit::AppMainViewController::kAppShowController,
                                        std::any(kit::AppMainViewController::Tab::Locations));
                break;
            case Action::Logout:
                // The result of signing out is not used here; the notice and the reconnect flag
                // are cleared when loginChanged() receives false.
                if (services_.context.signOut) services_.context.signOut([](bool) {});
                break;
            case Action::ShowAdvanceScreen:
                if (performPreferencesSegue) performPreferencesSegue(2);
                break;
        }
    }
    // The early returns above skip this, so a request that could not be made or an address that
    // did not open is not recorded as started. The exception for the advanced screen matches the
    // one in failed(), which keeps the shown and started events in pairs.
    if (action != kShowAdvanceScreen) {
        model_.trackTroubleshootStarted("disconnected", action, utcProperties_);
    }
}

}  // namespace qox::dashboard
