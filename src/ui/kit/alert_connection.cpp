// Connection, location and kill-switch alerts.
#include "catalogue/connection_request.h"
#include "platform/connection_identifier.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/kit/alert.h"

#include <chrono>
#include <cmath>

namespace qox::kit {

using Event = core::EventTracker::Event;
using LastConnection = catalogue::LastConnection;

// Builds the analytics payload shared by the change-of-connection and same-location popups. The
// last field comes from the stored last connection, not from the arguments, so callers must track
// before starting a new connection if it is to name the old location. With no preferences or no
// stored connection it is an empty string, so the key is present either way.
nlohmann::json Alert::locationProperties(core::ConnectVia via, core::SelectedInterface interface,
                                         core::SelectedInterfaceScreen screen,
                                         const std::string& location) const {
    std::optional<LastConnection> last;
    if (context_.appPreferences) {
        last = context_.appPreferences->lastConnection<catalogue::Server>();
    }
    return nlohmann::json{{"connect_via", core::rawValue(via)},
                          {"selected_interface", core::rawValue(interface)},
                          {"selected_interface_screen", core::rawValue(screen)},
                          {"selected_location", location},
                          {"currently_connected_location", last ? last->server.name : ""}};
}

// Tracks the view first, then presents. The completion captures the alert by shared pointer and
// the request by value, because the caller may drop both long before the user answers.
void Alert::showChangeOfConnection(ConnectionRequest request) {
    track(Event::appViewConnectionOverConnectionPopup,
          locationProperties(request.via, request.interface, request.screen, request.server.name));
    auto self = shared_from_this();
    present(AlertSpec::make("coc.alert.title", AlertText::key("coc.alert.message"),
                            {"coc.alert.button.one", "coc.alert.button.two"}),
            [self, request](int response) { self->changeOfConnectionAction(response, request); });
}

// Acts only on the first button; any other answer leaves the running connection alone and tracks
// nothing. On acceptance it ends the current connection, then hands over to connectNewLocation()
// through a timer instead of calling it directly.
void Alert::changeOfConnectionAction(int response, const ConnectionRequest& request) {
    if (response != kFirst) return;
    track(Event::appAcceptConnectionOverConnectionPopup,
          locationProperties(request.via, request.interface, request.screen, request.server.name));
    if (context_.vpn) {
        bool ended = false;
        // An attempt still in progress is cancelled, while an established connection is
        // disconnected. In any other state nothing is ended, yet the new location is still dialled
        // below.
        if (context_.vpn->status() == VpnControls::kConnecting) {
            context_.vpn->cancel();
            ended = true;
        } else if (context_.vpn->status() == VpnControls::kConnected) {
            context_.vpn->disconnect();
            ended = true;
        }
        // The flag is cleared only when something was really ended here; if the VPN was already
        // idle it keeps its value.
        if (ended && context_.appManager) context_.appManager->lastVPNStateConnected = false;
    }
    auto self = shared_from_this();
    if (!context_.timers) {
        platform::Log::line("Alert", "no timers; the new location is not connected");
        return;
    }
    // The new connection starts one second after the old one was told to end, not in the same
    // call. The closure copies the request, since the reference parameter is gone by the time the
    // timer fires, and its shared pointer keeps this alert alive until then.
    context_.timers
        ->scheduleOnce(std::chrono::seconds(1),
                       [self, request] { self->connectNewLocation(request); })
        .detach();
}

// Turns the request into a last-connection record, announces it and dials it. The order matters to
// observers: the notification is posted before the engine is asked, so it means a connection was
// requested, not that one succeeded.
void Alert::connectNewLocation(const ConnectionRequest& request) {
    const auto& server = request.server;
    LastConnection record;
    record.selectedInterface = request.interface;
    record.connectVia = request.via;
    record.selectedInterfaceScreen = request.screen;
    record.connectionInitiatedBy = request.initiatedBy;
    record.server = server;
    record.nasIdentifier = std::string();
    // The payload is a copy of the server wrapped in std::any, so an observer has to cast to
    // exactly that server type to read it. switchServerAction() posts the same notification.
    context_.notificationCenter().post(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, std::any(server));

    // Accepting a dedicated IP connects it, rather than dropping the old connection for nothing.
    connectRecord(record, request.dedicatedProtocolFlag);
}

// Shared last step of connectNewLocation() and switchServerAction(). The server's type selects the
// call: countries and cities go through the catalogue, which is handed the engine, while a
// dedicated IP goes to the engine directly. Only that last case uses dedicatedProtocolFlag.
void Alert::connectRecord(const LastConnection& record, bool dedicatedProtocolFlag) {
    if (!context_.engine) {
        platform::Log::line("Alert", "no connection engine; the location is not connected");
        return;
    }
    auto self = shared_from_this();
    // Runs on whichever thread reports the result, so it touches no alert state itself. Success
    // ends here without a message; an error is copied into the queued closure because the
    // reference may not outlive this call.
    auto completion = [self](const std::optional<Error>& error) {
        if (!error) return;
        // Refusals may arrive on the engine's thread; alerts belong on the main one.
        platform::MainQueue::async([self, error] { self->handleConnectError(error); });
    };
    const auto& server = record.server;
    switch (server.type) {
        case catalogue::ServerType::Country:
            if (context_.catalogue) {
                context_.catalogue->connectCountry(server, context_.engine, record, false,
                                                   completion);
            }
            break;
        case catalogue::ServerType::City:
            if (context_.catalogue) {
                context_.catalogue->connectCity(server, context_.engine, record, false, completion);
            }
            break;
        case catalogue::ServerType::DedicatedIp:
            // A server without a host list is passed on with an empty one, leaving it to the
            // engine to answer.
            context_.engine->connectDedicatedIP(
                server.hosts.value_or(std::vector<catalogue::DedicatedIPHost>{}), record,
                dedicatedProtocolFlag, false, completion);
            break;
        case catalogue::ServerType::FastestServer:
        case catalogue::ServerType::Shortcut:
            // No entry asks the engine for these kinds, so an alert never gets them in practice.
            platform::Log::line("Alert", "nothing to connect for a fastest or shortcut location");
            break;
    }
}

// Only two refusals lead to an alert: an expired user, reported with the connect source, and a
// disabled one. Any other code is dropped here without a message. Each alert is a fresh instance
// built from a copy of this context.
void Alert::handleConnectError(const std::optional<Error>& error) {
    if (!error) return;
    if (error->code == catalogue::ConnectionRequest::kUserExpired) {
        Alert::make(context_)->showUserExpired(ExpirySource::connect);
    } else if (error->code == catalogue::ConnectionRequest::kUserDisabled) {
        Alert::make(context_)->showUserDisabled();
    }
}

// Purely informative: no completion is passed, so the answer changes nothing.
void Alert::showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                             core::SelectedInterfaceScreen screen, const std::string& serverName) {
    track(Event::appViewAlreadyConnectedPopup,
          locationProperties(via, interface, screen, serverName));
    present(AlertSpec::make("coc.same.location.alert.title",
                            AlertText::key("coc.same.location.alert.message"), {}));
}

void Alert::showSwitchServer() {
    // Without preferences, or without stored connected properties, the event still goes out with
    // an empty JSON object.
    const auto properties = context_.appPreferences
                                ? context_.appPreferences->analyticsConnectedProperties().value_or(
                                      nlohmann::json::object())
                                : nlohmann::json::object();
    track(Event::appViewSwitchServerPopup, properties);
    auto self = shared_from_this();
    present(
        AlertSpec::make("switch.server.alert.title", AlertText::key("switch.server.alert.message"),
                        {"switch.server.alert.button.one", "switch.server.alert.button.two"}),
        [self](int response) { self->switchServerAction(response); });
}

// Declining only tracks the cancel. Accepting adds the current server's identifier to the stored
// exclusion list, then dials the same location again. Without preferences or a stored last
// connection it stops after tracking the acceptance.
void Alert::switchServerAction(int response) {
    auto& preferences = context_.appPreferences;
    // A lambda, so the properties are read afresh for each event. It holds preferences by
    // reference, which is fine because it is used only within this call.
    const auto connected = [&preferences] {
        return preferences
                   ? preferences->analyticsConnectedProperties().value_or(nlohmann::json::object())
                   : nlohmann::json::object();
    };
    if (response != kFirst) {
        track(Event::appCancelSwitchServerPopup, connected());
        return;
    }
    track(Event::appAcceptSwitchServerPopup, connected());
    if (!preferences) return;
    const auto last = preferences->lastConnection<catalogue::Server>();
    if (!last) return;

    std::string identifier;
    if (last->nasIdentifier) {
        identifier = *last->nasIdentifier;
    } else {
        track(Event::appEmptyNasIdentifier, connected());
    }
    auto excluded = preferences->exculdedIdentifiersForSwitchServer();
    // An absent value has two causes: nothing was ever stored, which is normal and silent, or the
    // key exists but could not be read, which is logged. Both continue with an empty list.
    if (!excluded &&
        preferences->defaults()->hasKey("AppPreference.exculdedIdentifiersForSwitchServer")) {
        platform::Log::line("Alert",
                            "the switch-server exclusion list was unreadable; it starts again");
    }
    std::vector<std::string> list = excluded.value_or(std::vector<std::string>{});
    list.push_back(identifier);
    // The list grows by one entry per accepted switch: a stored [a] with current identifier b
    // becomes [a, b]. It is saved before connectRecord() runs, so the updated list is in place
    // when the connection is requested.
    preferences->setExculdedIdentifiersForSwitchServer(list);

    LastConnection record;
    // The connect method and screen are carried over from the last connection, but the interface
    // is replaced, so the new record shows that it came from a server switch.
    record.selectedInterface = core::SelectedInterface::SwitchServer;
    record.connectVia = last->connectVia;
    record.selectedInterfaceScreen = last->selectedInterfaceScreen;
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    record.server = last->server;
    record.nasIdentifier = std::string();
    context_.notificationCenter().post(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, std::any(last->server));

    connectRecord(record, false);
}

void Alert::showUnableToConnectWithKillSwitch(std::any autoDial,
                                              std::function<void()> stopCountdown) {
    AlertSpec spec = AlertSpec::make("alert.iks.UTC.title", AlertText::key("alert.iks.UTC.message"),
                                     {"alert.iks.UTC.button.one", "alert.iks.UTC.button.two"},
                                     AlertStyle::Warning);
    spec.accessory = std::move(autoDial);
    // With no declining button AlertDialog ignores Escape and close requests, so the user has to
    // pick one of the two.
    spec.decliningButton.reset();  // both buttons act on the connection
    // Each failure asks again; one countdown on screen is enough.
    spec.sheetId = kUnableToConnectSheet;
    auto self = shared_from_this();
    present(std::move(spec), [self, stopCountdown](int response) {
        self->unableToConnectAction(response, stopCountdown);
    });
}

// Stops the countdown before looking at the answer, whatever it is, so its timer cannot act after
// the user has chosen. The first button reconnects as a new attempt; the second gives up and lifts
// the firewall.
void Alert::unableToConnectAction(int response, const std::function<void()>& stopCountdown) {
    if (stopCountdown) stopCountdown();
    if (response == kFirst) {
        if (!context_.vpn || !context_.referenceDateNow) {
            platform::Log::line("Alert", "no SDK controls or clock; the reconnect does nothing");
        } else {
            // The new attempt gets its own identifier, derived from the current time, which is why
            // the clock is required along with the controls.
            context_.vpn->reconnectAsNewAttempt(
                context_.appPreferences.get(),
                platform::connectionIdentifierAt(context_.referenceDateNow()));
        }
    } else if (response == kSecond) {
        // The result arrives through the notice callback, so the event below is tracked without
        // waiting to learn whether the rules were lifted.
        if (context_.vpn) context_.vpn->disableFirewall(firewallStillOnNotice());
        std::string interface;
        if (context_.appPreferences) {
            if (const auto last = context_.appPreferences->lastConnection<catalogue::Server>()) {
                interface = core::rawValue(last->selectedInterface);
            }
        }
        track(Event::appResumeInternetIks, {{"selected_interface", interface}});
    }
}

// Presented over the window the caller passes, instead of a target chosen by the presenter.
void Alert::showKillSwitchCannotChange(const void* window) {
    AlertSpec spec = AlertSpec::make("alert.iks.cannot.change.title",
                                     AlertText::key("alert.iks.cannot.change.message"), {});
    spec.target = AlertTarget::GivenWindow;
    spec.window = window;
    present(std::move(spec));
}

// The completion is called for every answer, with true only for the first button. Buttons are
// numbered in list order, so "Yes" gives true and "No" gives false.
void Alert::showBypassCensorshipWarning(std::function<void(bool)> completion) {
    present(AlertSpec::make("warning", AlertText::key("warning.bypass.censorship"), {"Yes", "No"},
                            AlertStyle::Warning),
            [completion](int response) {
                if (completion) completion(response == kFirst);
            });
}

void Alert::showStreamingServersWarning(std::function<void(bool)> completion) {
    present(AlertSpec::make("warning", AlertText::key("warning.streaming.servers"), {"yes", "no"},
                            AlertStyle::Warning),
            [completion](int response) {
                if (completion) completion(response == kFirst);
            });
}

// Unlike the yes/no warnings, the completion runs only on the first button; a refusal is not
// reported to the caller.
void Alert::showDedicatedIPKillSession(std::function<void()> completion) {
    present(AlertSpec::make("ip.in.use", AlertText::key("dedicated.ip.kill.session.warning"),
                            {"kill.session", "no"}),
            [completion](int response) {
                if (response == kFirst && completion) completion();
            });
}

void Alert::showDedicatedIPInfo() {
    present(AlertSpec::make("connection.details.dedicated.ip.title",
                            AlertText::key("connection.details.dedicated.ip.message"), {"ok"}));
}

void Alert::showMissingCredential() {
    AlertSpec spec = AlertSpec::make("cannot.connect", AlertText::key("error.5002"), {"ok"});
    // The single button doubles as the declining one, so Escape or closing the dialog counts as
    // pressing it.
    spec.decliningButton = kFirst;
    present(std::move(spec));
}

void Alert::showDedicatedProtocolNotSupported(std::function<void()> completion) {
    // Without preferences the message names IPSec.
    const auto protocol = context_.preservedPreferences
                              ? context_.preservedPreferences->selectedProtocol()
                              : core::PreservedPreferences::VPNProtocol::IPSec;
    AlertSpec spec = AlertSpec::make(
        "alert.dedicated.protocol.not.supported.title", AlertText::key(""),
        {"alert.dedicated.protocol.button.one", "alert.dedicated.protocol.button.two"});
    // Set after make() because this text takes an argument: the protocol's SDK name replaces the
    // %@ placeholder.
    spec.informative = AlertText::key("alert.dedicated.protocol.not.supported.message %@",
                                      {core::PreservedPreferences::sdkName(protocol)});
    present(std::move(spec), [completion](int response) {
        if (response == kFirst && completion) completion();
    });
}

void Alert::showCancelConnection() {
    auto self = shared_from_this();
    present(AlertSpec::make("alert.vpn.cancel.title", AlertText::key("alert.vpn.cancel.message"),
                            {"alert.vpn.cancel.button.one", "alert.vpn.cancel.button.two"}),
            [self](int response) { self->cancelConnectionAction(response); });
}

// Lifts the firewall first and then cancels the attempt. The connected flag is cleared and the
// event tracked even when there are no VPN controls.
void Alert::cancelConnectionAction(int response) {
    if (response != kFirst) return;
    if (context_.vpn) {
        context_.vpn->disableFirewall(firewallStillOnNotice());
        context_.vpn->cancel();
    }
    if (context_.appManager) context_.appManager->lastVPNStateConnected = false;
    // The interface is a fixed label here, whereas unableToConnectAction() reports the one stored
    // with the last connection.
    track(Event::appResumeInternetIks, {{"selected_interface", "Connection Cancel Button"}});
}

std::function<void(bool)> Alert::firewallStillOnNotice() {
    // The user asked for the internet back: rules the helper kept must not pass as lifted.
    auto self = shared_from_this();
    // The callback owns a reference to the alert, keeping it alive until the firewall result comes
    // back. Nothing is shown when the rules were lifted.
    return [self](bool stillOn) {
        if (stillOn) self->showFirewallStillOn();
    };
}

void Alert::showFirewallStillOn() {
    present(AlertSpec::make("alert.iks.firewall.still.on.title",
                            AlertText::key("alert.iks.firewall.still.on.message"), {"ok"},
                            AlertStyle::Warning));
}

}  // namespace qox::kit
