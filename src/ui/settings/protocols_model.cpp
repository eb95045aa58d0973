/*
 * Turns the choice of protocol, automatic mode and fallback into stored preferences, and asks
 * first where a running connection would have to be replaced. selectProtocol and chooseAutomatic
 * share confirmProtocolChange, which answers Yes, No or NotAsked; they store on Yes, and the
 * reconnect to the last location follows after a delay. The page learns the outcome through the
 * delegate or a show callback. The extension part folds two stored statuses into one, derives a
 * box with a text and an action from it, and runs that action on request. Callbacks that return to
 * the model later hold it weakly, so a shared_ptr must own it.
 */
#include "ui/settings/protocols_model.h"

#include "catalogue/connection_request.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/kit/popup_manager.h"

#include <algorithm>
#include <array>

namespace qox::settings {

namespace {

using Event = core::EventTracker::Event;
using core::PreservedPreferences;

constexpr const char* kProtocolsLog = "ProtocolsModel";

// The reconnect errors worth a sheet: refusals, no network, and the SDK's busy answers.
bool shownReconnectError(long code) {
    constexpr std::array<long, 6> codes = {-1002, -1001, -1000, 5043, 5104, 5129};
    // Matches exact codes only: 5104 gets a sheet, while 5105 is dropped without a word by
    // reconnectFailed.
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

std::shared_ptr<ProtocolsModel> ProtocolsModel::create(Services services) {
    // The shared_ptr is needed, not a convenience: on a model made any other way weak_from_this()
    // is empty, and tasks given to after() would never run.
    return std::make_shared<ProtocolsModel>(std::move(services));
}

ProtocolsModel::ProtocolsModel(Services services) : services_(std::move(services)) {}

const std::vector<VPNProtocol>& ProtocolsModel::offeredProtocols() {
    // Built once on first use and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<VPNProtocol> offered = {VPNProtocol::IKEv2, VPNProtocol::IPSec,
                                                     VPNProtocol::UDP, VPNProtocol::WireGuard};
    return offered;
}

int ProtocolsModel::manualBoxHeight(bool automatic) {
    return automatic ? kManualBoxClosed : kManualBoxOpen;
}

int ProtocolsModel::fallbackBoxHeight(bool automatic) {
    return automatic ? kFallbackBoxClosed : kFallbackBoxOpen;
}

// Runs the task later if the model still exists then. The task gets the model as an argument, so
// callers need not capture `this` and risk using it after destruction.
void ProtocolsModel::after(std::chrono::milliseconds delay,
                           std::function<void(ProtocolsModel&)> task) {
    std::weak_ptr<ProtocolsModel> weak = weak_from_this();
    auto run = [weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    };
    // Without a timer service the delay is dropped, but the task still goes through the main
    // queue.
    if (!services_.timers) {
        platform::MainQueue::async(std::move(run));
        return;
    }
    // The handle is let go, so nothing here can cancel the task; once the model is gone, the
    // failed lock turns the run into nothing.
    services_.timers->scheduleOnce(delay, std::move(run)).detach();
}

void ProtocolsModel::showStored() {
    // Reads the preference back instead of trusting the caller's value, so the page shows what is
    // really stored, also after a refused change.
    if (delegate_) delegate_->selectedProtocolChanged(preferences().selectedProtocol());
}

// Stores at once when there is no connection or the protocol is already the stored one. With a
// connection up, picking UDP while IKEv2 is stored changes nothing yet: the question comes first,
// and only a Yes writes UDP.
void ProtocolsModel::selectProtocol(VPNProtocol protocol) {
    if (services_.vpn->isConnected() && preferences().selectedProtocol() != protocol) {
        platform::Log::line(kProtocolsLog,
                            "[Protocol Selected] " + PreservedPreferences::title(protocol));
        after(kQuestionDelay, [protocol](ProtocolsModel& self) {
            // The answer can arrive long after this task has ended, so the inner callback takes
            // its own weak pointer instead of the `self` reference.
            self.confirmProtocolChange(
                protocol, [weak = self.weak_from_this(), protocol](ReconnectAnswer answer) {
                    auto model = weak.lock();
                    if (!model) return;
                    if (answer == ReconnectAnswer::Yes) {
                        // Stored before the delegate hears of it, and before the reconnect, which
                        // confirmProtocolChange schedules only after this callback returns.
                        model->preferences().setSelectedProtocol(protocol);
                        if (model->delegate_) model->delegate_->selectedProtocolChanged(protocol);
                        return;
                    }
                    // Refused or never asked: the page goes back to what is stored.
                    model->showStored();
                });
        });
        return;
    }
    preferences().setSelectedProtocol(protocol);
    showStored();
}

// Asks whether to reconnect with the protocol. Each early exit answers NotAsked, so a caller
// waiting to restore its page is not left hanging. This method does not store the choice: that is
// the completion's part, while the reconnect after a Yes is started from here.
void ProtocolsModel::confirmProtocolChange(VPNProtocol protocol,
                                           std::function<void(ReconnectAnswer)> completion) {
    // Captures the completion by reference, which holds because it is called only before this
    // method returns; the presenter's callback below takes a copy instead.
    auto notAsked = [&completion] {
        if (completion) completion(ReconnectAnswer::NotAsked);
    };
    const auto record = services_.appPreferences->lastConnection<catalogue::Server>();
    if (!record) return notAsked();
    const auto& offered = record->server.protocols;
    // A server without a protocol list counts as supporting everything. With the list IKEv2 and
    // UDP, WireGuard is unsupported; an empty list makes each protocol unsupported. The result
    // changes only the message: the user may still say yes.
    const bool unsupported =
        offered && std::find(offered->begin(), offered->end(), protocol) == offered->end();
    const std::string messageKey = unsupported
                                       ? "alert.protocol.change.reconnect.not.supported.message"
                                       : "alert.protocol.change.reconnect.message";
    const VPNProtocol stored = preferences().selectedProtocol();
    platform::Log::line(kProtocolsLog,
                        "-- PreSelected Protocol Name: " + PreservedPreferences::title(stored));
    platform::Log::line(kProtocolsLog,
                        "-- Selected Protocol Name: " + PreservedPreferences::title(protocol));
    // Automatic mode already on and the same protocol stored means there is nothing to ask.
    // chooseAutomatic passes the stored protocol too, but only while automatic is off, so it gets
    // past this test.
    if (preferences().automaticProtocol() && stored == protocol) return notAsked();
    // A dedicated IP takes neither of these two protocols here: the user gets a notice in place of
    // the question, and NotAsked sends the page back to the stored choice.
    if (record->server.type == catalogue::ServerType::DedicatedIp &&
        (protocol == VPNProtocol::IPSec || protocol == VPNProtocol::WireGuard)) {
        if (services_.alerts.presenter) {
            kit::PopupManager(services_.alerts.presenter)
                .showDedicatedProtocolNotSupportedAlert(PreservedPreferences::title(protocol));
        }
        return notAsked();
    }
    kit::AlertSpec spec = kit::AlertSpec::make("alert.protocol.change.reconnect.title",
                                               kit::AlertText::key(messageKey),
                                               {"alert.protocol.change.reconnect.button.one",
                                                "alert.protocol.change.reconnect.button.two"},
                                               kit::AlertStyle::Informational);
    spec.target = kit::AlertTarget::GivenWindow;
    spec.window = delegate_ ? delegate_->sheetWindow() : nullptr;
    auto& presenter = services_.alerts.presenter;
    // Checked before the event is tracked, so the popup is not counted when it has no window or
    // presenter to appear with.
    if (!spec.window || !presenter || !presenter->canPresent(spec)) return notAsked();

    const auto current = services_.appPreferences->lastConnection<catalogue::Server>();
    track(Event::appViewProtocolSwitchReconnectPopup,
          {{"connect_via", core::rawValue(record->connectVia)},
           {"selected_interface", core::rawValue(record->selectedInterface)},
           {"selected_interface_screen", "ConnectionProtocol"},
           {"selected_location", record->server.name},
           {"currently_connected_location", current ? current->server.name : std::string()},
           {"current_protocol_name", preferences().automaticProtocol()
                                         ? std::string("Automatic")
                                         : PreservedPreferences::sdkName(stored)}});
    std::weak_ptr<ProtocolsModel> weak = weak_from_this();
    // The record is copied into the callback: the reconnect goes to the location that was current
    // when the question was put, even if the last connection changes while the sheet is open.
    presenter->present(std::move(spec), [weak, completion, record = *record](int response) {
        // A response from neither button, such as a sheet that goes away by itself, is not taken
        // for a No.
        if (response != kit::AlertSpec::kFirstButton && response != kit::AlertSpec::kSecondButton) {
            if (completion) completion(ReconnectAnswer::NotAsked);
            return;
        }
        const bool yes = response == kit::AlertSpec::kFirstButton;
        // The completion comes first so that the new preference is in place before the reconnect
        // is scheduled. It is called even if the model is gone, and so has to check its own weak
        // pointer.
        if (completion) completion(yes ? ReconnectAnswer::Yes : ReconnectAnswer::No);
        auto self = weak.lock();
        if (!yes || !self) return;
        self->after(kReconnectDelay, [record](ProtocolsModel& model) { model.reconnect(record); });
    });
}

// Starts the last connection again from a fresh record: location, interface and the way of
// connecting are carried over, while the screen and initiator are set anew, because this connect
// comes from the user on the protocol page.
void ProtocolsModel::reconnect(const catalogue::LastConnection& record) {
    catalogue::LastConnection next;
    next.selectedInterface = record.selectedInterface;
    next.connectVia = record.connectVia;
    next.selectedInterfaceScreen = core::SelectedInterfaceScreen::ConnectionProtocol;
    next.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    next.server = record.server;
    // Posted before the engine is called, so observers hear of the request ahead of any result.
    services_.alerts.notificationCenter().post(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, std::any(record.server));
    std::weak_ptr<ProtocolsModel> weak = weak_from_this();
    // The weak pointer is only passed along on the engine's thread and locked on the main one, so
    // the model is not touched, nor its last reference dropped, off the main thread by this
    // callback.
    auto completion = [weak](const std::optional<Error>& error) {
        // Engine answers may come on the SDK's thread; sheets belong on the main one.
        platform::MainQueue::async([weak, error] {
            if (auto self = weak.lock()) self->reconnectFailed(error);
        });
    };
    // The running connection is replaced: no refusal while connected.
    constexpr bool refuseIfConnected = false;
    switch (record.server.type) {
        case catalogue::ServerType::Country:
            services_.catalogue->connectCountry(record.server, services_.engine, next,
                                                refuseIfConnected, completion);
            break;
        case catalogue::ServerType::City:
            services_.catalogue->connectCity(record.server, services_.engine, next,
                                             refuseIfConnected, completion);
            break;
        case catalogue::ServerType::DedicatedIp:
            services_.engine->connectDedicatedIP(
                record.server.hosts.value_or(std::vector<catalogue::DedicatedIPHost>{}), next,
                false, refuseIfConnected, completion);
            break;
        case catalogue::ServerType::FastestServer:
        case catalogue::ServerType::Shortcut:
            break;
    }
}

void ProtocolsModel::reconnectFailed(const std::optional<Error>& error) {
    // No error means the reconnect went through. Other codes stay silent, as the user did not ask
    // for a sheet on each of them.
    if (!error || !shownReconnectError(error->code)) return;
    kit::Alert::make(services_.alerts)->show(*error);
}

// Does nothing if automatic is already on. Without a connection it stores and shows at once; with
// one it asks about the stored protocol, since the choice of mode still needs a reconnect.
void ProtocolsModel::chooseAutomatic(std::function<void(bool)> show) {
    if (preferences().automaticProtocol()) return;
    if (!services_.vpn->isConnected()) {
        preferences().setAutomaticProtocol(true);
        show(true);
        return;
    }
    std::weak_ptr<ProtocolsModel> weak = weak_from_this();
    confirmProtocolChange(preferences().selectedProtocol(), [weak, show](ReconnectAnswer answer) {
        auto self = weak.lock();
        if (!self) return;
        if (answer == ReconnectAnswer::Yes) self->preferences().setAutomaticProtocol(true);
        // Shows the stored value for each answer, so a No or NotAsked puts the page's control back
        // to manual.
        show(self->preferences().automaticProtocol());
    });
}

// Leaving automatic mode is confirmed whether or not a connection is up. The mode is written in
// the alert's callbacks, and show() follows either of them, so the page matches the stored value
// again.
void ProtocolsModel::chooseManual(std::function<void(bool)> show) {
    if (!preferences().automaticProtocol()) return;
    // The callbacks hold the preferences themselves, so the answer is still stored if the model
    // goes away while the alert is open.
    auto prefs = services_.preservedPreference;
    if (!services_.alerts.presenter) return;
    kit::PopupManager(services_.alerts.presenter)
        .showAutomaticProtocolDisableAlert(
            [prefs, show] {
                prefs->setAutomaticProtocol(false);
                show(false);
            },
            [prefs, show] {
                prefs->setAutomaticProtocol(true);
                show(true);
            });
}

// Switching on takes effect at once. Switching off is stored and shown first, then a warning lets
// the user keep it off or turn it back on; without a presenter it simply stays off.
void ProtocolsModel::changeFallback(bool on, std::function<void(bool)> show) {
    platform::Log::line(kProtocolsLog, std::string("Button State: ") + (on ? "1" : "0"));
    if (on) {
        preferences().setConnectToFallback(true);
        show(true);
        // The protocol passed is the stored one, so selectProtocol skips its question and goes
        // straight to storing it and refreshing the page.
        selectProtocol(preferences().selectedProtocol());
        return;
    }
    preferences().setConnectToFallback(false);
    show(false);
    if (!services_.alerts.presenter) return;
    std::weak_ptr<ProtocolsModel> weak = weak_from_this();
    auto apply = [weak, show](bool value) {
        auto self = weak.lock();
        if (!self) return;
        self->preferences().setConnectToFallback(value);
        show(value);
        self->selectProtocol(self->preferences().selectedProtocol());
    };
    // The first callback confirms the switch-off, the second undoes it: its apply(true) overwrites
    // the false stored above.
    kit::PopupManager(services_.alerts.presenter)
        .showFallbackWarningAlert([apply] { apply(false); }, [apply] { apply(true); });
}

// Worked out from the two stored values on each call and not cached, so the box and the tracking
// follow the latest status.
SystemExtensionStatus ProtocolsModel::systemExtensionStatus() const {
    const auto& app = *services_.appPreferences;
    return combinedExtensionStatus(
        systemExtensionStatusFromStored(app.openVPNSystemExtensionStatus()),
        systemExtensionStatusFromStored(app.wgSystemExtensionStatus()));
}

// Fills the box for the combined status. The message and button are localisation keys, not final
// texts; once installed only the flag is set.
ExtensionBox ProtocolsModel::extensionBox() const {
    const auto& app = *services_.appPreferences;
    ExtensionBox box;
    switch (systemExtensionStatus()) {
        case SystemExtensionStatus::NotInstalled:
            box.messageKey = "protocol.system.extension.not.installed.message";
            box.messageArguments = {PreservedPreferences::title(preferences().selectedProtocol())};
            box.buttonKey = "protocol.system.extension.not.installed.button.title";
            box.action = ExtensionAction::Install;
            break;
        case SystemExtensionStatus::Error: {
            std::int64_t code = 0;
            // OpenVPN is looked at first, so with both extensions failed, OpenVPN with 4 and
            // WireGuard with 9, the message carries 4.
            if (systemExtensionStatusFromStored(app.openVPNSystemExtensionStatus()) ==
                SystemExtensionStatus::Error) {
                code = app.openVPNSystemExtensionErrorCode();
            } else if (systemExtensionStatusFromStored(app.wgSystemExtensionStatus()) ==
                       SystemExtensionStatus::Error) {
                code = app.wgSystemExtensionErrorCode();
            }
            box.messageKey = "protocol.system.extension.error.message";
            box.messageArguments = {std::to_string(code)};
            box.buttonKey = "protocol.system.extension.error.button.title";
            box.action = ExtensionAction::ContactSupport;
            break;
        }
        case SystemExtensionStatus::RebootRequired:
            box.messageKey = "protocol.system.extension.reboot.required.message";
            box.buttonKey = "protocol.system.extension.reboot.required.button.title";
            box.action = ExtensionAction::Reboot;
            break;
        case SystemExtensionStatus::UserApprovalRequired:
            box.messageKey = "protocol.system.extension.user.approval.message";
            box.buttonKey = "protocol.system.extension.user.approval.button.title";
            box.action = ExtensionAction::Approve;
            break;
        case SystemExtensionStatus::Installed:
            box.installed = true;
            break;
    }
    return box;
}

void ProtocolsModel::trackExtensionSupportClick(const std::string& extensionType,
                                                core::EventTracker& eventTracker) const {
    const auto& app = *services_.appPreferences;
    // Looks the code up in the same order as extensionBox(), so the tracked code is the one the
    // user saw; keep the two in step. It stays 0 when neither extension is in error.
    std::int64_t code = 0;
    if (systemExtensionStatusFromStored(app.openVPNSystemExtensionStatus()) ==
        SystemExtensionStatus::Error) {
        code = app.openVPNSystemExtensionErrorCode();
    } else if (systemExtensionStatusFromStored(app.wgSystemExtensionStatus()) ==
               SystemExtensionStatus::Error) {
        code = app.wgSystemExtensionErrorCode();
    }
    eventTracker.track(Event::appClickLiveChatExtension,
                       nlohmann::json{{"extension_type", extensionType},
                                      {"error_code", code},
                                      {"error_message", analyticsName(systemExtensionStatus())},
                                      {"selected_interface", "Preferences"},
                                      {"selected_interface_screen", "Protocol"}});
}

// Carries out the action that extensionBox() chose. Approve and None have nothing to run here.
void ProtocolsModel::runExtensionAction(ExtensionAction action) {
    switch (action) {
        case ExtensionAction::Install:
            services_.vpn->activateSystemExtensions();
            break;
        case ExtensionAction::Reboot: {
            // A restart loses the user's open work: it is asked for first.
            auto& presenter = services_.alerts.presenter;
            if (!presenter || !services_.reboot) {
                platform::Log::line(kProtocolsLog, "no way to restart from here");
                return;
            }
            auto reboot = services_.reboot;
            auto spec = kit::AlertSpec::make(
                "protocols.reboot.confirm.title",
                kit::AlertText::key("protocols.reboot.confirm.message"),
                {"protocols.reboot.confirm.button.one", "button.cancel"}, kit::AlertStyle::Warning);
            spec.target = kit::AlertTarget::ActiveWindow;
            // Though `presenter` is a reference here, the capture copies what it refers to, so the
            // callback does not reach back into the model when the user answers.
            presenter->present(std::move(spec), [reboot, presenter](int response) {
                if (response != kit::AlertSpec::kFirstButton) return;
                const auto done = reboot->reboot();
                // An accepted restart needs no further message; only a refusal is logged and
                // shown.
                if (done.ok()) return;
                platform::Log::line(kProtocolsLog,
                                    "restart refused: " + done.error().localizedDescription);
                auto failed = kit::AlertSpec::make(
                    "protocols.reboot.failed.title",
                    kit::AlertText::key("protocols.reboot.failed.message"), {});
                failed.target = kit::AlertTarget::ActiveWindow;
                presenter->present(std::move(failed), {});
            });
            break;
        }
        case ExtensionAction::ContactSupport: {
            openSupportPage();
            // Names OpenVPN when both have failed, which agrees with the code that
            // trackExtensionSupportClick picks.
            const bool openVpnFailed =
                systemExtensionStatusFromStored(
                    services_.appPreferences->openVPNSystemExtensionStatus()) ==
                SystemExtensionStatus::Error;
            // The alerts' tracker takes precedence over the model's own; with neither the page
            // still opens and the click goes unrecorded.
            auto tracker = services_.alerts.eventTracker ? services_.alerts.eventTracker
                                                         : services_.eventTracker;
            if (tracker) trackExtensionSupportClick(openVpnFailed ? "OVPN" : "WireGuard", *tracker);
            break;
        }
        case ExtensionAction::Approve:
        case ExtensionAction::None:
            break;
    }
}

void ProtocolsModel::openSupportPage() {
    const auto& alerts = services_.alerts;
    if (!alerts.workspace || !alerts.webLinks) {
        platform::Log::line(kProtocolsLog, "no support page to open");
        return;
    }
    std::string url = alerts.webLinks->urlString(core::WebLink::SupportAnswers);
    if (alerts.queryItems) {
        // The app's query items are an extra: if adding them fails, the plain address is opened
        // instead.
        if (auto decorated = alerts.queryItems->appendingAppQueryItems(url))
            url = decorated.value();
    }
    alerts.workspace->openUrl(url);
}

// Only the primary button gets a text and no action is set, so the sheet shows one button that
// just closes it.
ProtocolAlertConfig ProtocolsModel::installationStepsConfig(const core::Localizer& localizer) {
    ProtocolAlertConfig config;
    config.alertTitle = localizer.string("system.extension.install.title");
    config.alertMessage = localizer.string("system.extension.install.details");
    config.primaryButtonCTA = localizer.string("system.extension.install.primary.button.title");
    return config;
}

void ProtocolsModel::track(core::EventTracker::Event event,
                           const nlohmann::json& properties) const {
    // The tracker is optional; without one the event is dropped and the caller goes on as usual.
    if (services_.eventTracker) services_.eventTracker->track(event, properties);
}

}  // namespace qox::settings
