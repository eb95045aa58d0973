// Settings, language and relaunch alerts.
#include "platform/log.h"
#include "ui/kit/alert.h"

namespace qox::kit {

namespace {

constexpr const char* kNoRestartWindowLine =
    "Error: Could not find a window to present the language restart prompt.";

// Sets the target and the window together, because the window is only meant to be read when the
// target is GivenWindow. The spec comes in by value, so a freshly made one can be wrapped
// directly.
AlertSpec onWindow(AlertSpec spec, const void* window) {
    spec.target = AlertTarget::GivenWindow;
    spec.window = window;
    return spec;
}

}  // namespace

void Alert::showClearPreferences(const void* window) {
    // Copied into the callback so that the answer can be handled without reaching back into this
    // object.
    auto preferences = context_.preservedPreferences;
    present(onWindow(AlertSpec::make(
                         "clear.preference.alert.title",
                         AlertText::key("clear.preference.alert.message"),
                         {"clear.preference.alert.button.one", "clear.preference.alert.button.two"},
                         AlertStyle::Warning),
                     window),
            [preferences](int response) {
                // Only the first button resets. The second button, Escape (which answers 1001
                // here) and a sheet ended from outside (-1000) leave the preferences as they are.
                if (response == kFirst && preferences) preferences->reset<catalogue::Server>();
            });
}

void Alert::showClearPreferencesWhileConnected() {
    present(AlertSpec::make("clear.preference.alert.connected.title",
                            AlertText::key("clear.preference.alert.connected.message"),
                            {"clear.preference.alert.connected.button.one"}, AlertStyle::Warning));
}

// With one button, make picks 1000 as the declining answer, so Escape closes this just as "ok"
// does. Nothing depends on the answer, hence no completion.
void Alert::showDisconnectBeforeUpdate() {
    present(AlertSpec::make("warning", AlertText::key("update.check.alert.disconnect"), {"ok"},
                            AlertStyle::Warning));
}

void Alert::showChangeLanguage(const void* window) {
    // The callback calls a method of this object, so it holds a shared reference until the alert
    // is answered. The object must already be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    present(onWindow(AlertSpec::make("setting.change.language.alert.title",
                                     AlertText::key("setting.change.language.alert.message"),
                                     {"setting.change.language.alert.button.one",
                                      "setting.change.language.alert.button.two"},
                                     AlertStyle::Informational),
                     window),
            [self](int response) {
                if (response == kFirst) self->relaunchApp(1.0);
            });
}

void Alert::confirmLanguageChange(const void* window, const std::string& language,
                                  const std::string& languageName, LanguageDecision decide) {
    AlertSpec spec = onWindow(
        AlertSpec::make("alert.title.confirmLanguageChange",
                        AlertText::key("alert.message.confirmLanguageChange"),
                        {"button.confirmAndRestart", "button.cancel"}, AlertStyle::Informational),
        window);
    // Asked before presenting because present drops an alert that has no window without calling
    // its completion. The presenter is tested first, as canPresent is called through it.
    if (window == nullptr || !context_.presenter || !context_.presenter->canPresent(spec)) {
        platform::Log::line(kNoRestartWindowLine);
        if (decide)
            platform::Log::line("User cancelled changing language to " + languageName + ".");
        return;
    }
    // The language is copied because the answer can come after this call has returned. The
    // decision runs for either button: true for the first, false for anything else, including
    // -1000 from a sheet ended from outside.
    present(std::move(spec), [decide, language](int response) {
        if (decide) decide(response == kFirst, language);
    });
}

void Alert::confirmLanguageChangeToEnglish(const void* window, LanguageDecision decide) {
    // The code "en" is what the decision receives; the name "English" is used only in the log.
    confirmLanguageChange(window, "en", "English", std::move(decide));
}

void Alert::confirmLanguageChangeToPolish(const void* window, LanguageDecision decide) {
    confirmLanguageChange(window, "pl", "Polish", std::move(decide));
}

// The language is ignored, so the English and Polish variants build identical alerts. By
// sameKindAs they are one kind, and a second request made while the first is on screen is dropped.
void Alert::confirmLanguageChangeWhileConnected(const void* window, const std::string&) {
    AlertSpec spec = onWindow(
        AlertSpec::make("alert", AlertText::key("alert.message.confirmLanguageChange.connected"),
                        {"ok"}, AlertStyle::Informational),
        window);
    if (window == nullptr || !context_.presenter || !context_.presenter->canPresent(spec)) {
        platform::Log::line(kNoRestartWindowLine);
        return;
    }
    present(std::move(spec));
}

void Alert::confirmLanguageChangeToEnglishWhileConnected(const void* window) {
    confirmLanguageChangeWhileConnected(window, "en");
}

void Alert::confirmLanguageChangeToPolishWhileConnected(const void* window) {
    confirmLanguageChangeWhileConnected(window, "pl");
}

void Alert::relaunchApp(double) {
    // A missing relauncher is only logged here, while restartApplication turns the same case into
    // an alert.
    if (!context_.relauncher) {
        platform::Log::line("Alert", "no relauncher; the application keeps running");
        return;
    }
    (void)context_.relauncher->relaunchApp();
}

void Alert::restartApplication() {
    // A missing relauncher becomes an Error, so it takes the same path as a restart that failed to
    // start: both end in showRestartFailed.
    const Status started = context_.relauncher ? context_.relauncher->restartApplication()
                                               : Status(Error{"Relaunch", 2, "no relauncher"});
    if (!started) showRestartFailed();
}

void Alert::showRestartFailed() {
    AlertSpec spec =
        AlertSpec::make("alert.title.restartFailed", AlertText::key("alert.message.restartFailed"),
                        {"button.ok"}, AlertStyle::Critical);
    // Replaces the default FirstWindow target, so this alert is not a sheet tied to a particular
    // window.
    spec.target = AlertTarget::ApplicationModal;
    present(std::move(spec));
}

}  // namespace qox::kit
