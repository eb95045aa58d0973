/*
 * Turns a handful of fixed alerts into AlertSpec values and hands them to the presenter. The
 * public methods build their specs with sheet() and go through present(), the two-way questions by
 * way of presentChoice(). The answer comes back as a response number, possibly after the method
 * has returned, so the completions capture what they need by value.
 */
#include "ui/kit/popup_manager.h"

#include "platform/log.h"

namespace qox::kit {

namespace {

AlertSpec sheet(const std::string& title, AlertText info, AlertStyle style,
                std::vector<std::string> buttons) {
    AlertSpec spec = AlertSpec::make(title, std::move(info), std::move(buttons), style);
    // Set after make(), so the sheets share one target whatever make() chose.
    spec.target = AlertTarget::ActiveWindow;
    return spec;
}

}  // namespace

void PopupManager::present(AlertSpec spec, AlertPresenter::Completion completion) {
    // Asked before the spec is moved away. On refusal the completion is dropped uncalled, so
    // callers get no answer at all.
    if (!presenter_ || !presenter_->canPresent(spec)) {
        platform::Log::line(kNoWindowLine);
        return;
    }
    presenter_->present(std::move(spec), std::move(completion));
}

void PopupManager::showDedicatedProtocolNotSupportedAlert(const std::string& protocolName) {
    present(sheet(
        "alert.dedicated.protocol.not.supported.title",
        AlertText::key("alert.dedicated.protocol.not.supported.message.warning %@", {protocolName}),
        AlertStyle::Informational, {"ok"}));
}

void PopupManager::showClearPreferencesConnectedAlert() {
    present(sheet("clear.preference.alert.connected.title",
                  AlertText::key("clear.preference.alert.connected.message"),
                  AlertStyle::Informational, {"ok"}));
}

void PopupManager::showClearPreferencesAlert(
    std::shared_ptr<core::PreservedPreferences> preferences) {
    present(sheet("clear.preference.alert.title", AlertText::key("clear.preference.alert.message"),
                  AlertStyle::Warning,
                  {"clear.preference.alert.button.one", "clear.preference.alert.button.two"}),
            [preferences](int response) {
                // The second button and any other response leave the preferences as they are. The
                // captured shared pointer keeps them alive for as long as the completion exists.
                if (response == AlertSpec::kFirstButton && preferences)
                    preferences->reset<catalogue::Server>();
            });
}

void PopupManager::presentChoice(const std::string& title, const std::string& info,
                                 std::function<void()> onFirst, std::function<void()> onOther) {
    present(sheet(title, AlertText::key(info), AlertStyle::Warning,
                  {"automatic.disable.alert.button.one", "automatic.disable.alert.button.two"}),
            [onFirst, onOther](int response) {
                // Anything but the first button counts as the second choice, a response that is
                // neither button included. An empty closure is skipped, since calling an empty
                // std::function throws.
                const auto& chosen = response == AlertSpec::kFirstButton ? onFirst : onOther;
                if (chosen) chosen();
            });
}

void PopupManager::showAutomaticProtocolDisableAlert(std::function<void()> onFirst,
                                                     std::function<void()> onOther) {
    presentChoice("automatic.disable.alert.heading", "automatic.disable.alert.message",
                  std::move(onFirst), std::move(onOther));
}

void PopupManager::showFallbackWarningAlert(std::function<void()> onFirst,
                                            std::function<void()> onOther) {
    presentChoice("warning", "fallback.warning", std::move(onFirst), std::move(onOther));
}

}  // namespace qox::kit
