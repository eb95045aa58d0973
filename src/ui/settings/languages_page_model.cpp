/*
 * Runs the language page with its choice of English or Polish. requestLanguage() ignores the
 * current language, shows a different alert while the VPN is busy, and otherwise asks for
 * confirmation; the answer reaches restart(), which stores the language and relaunches the
 * application. Results of the individual steps go to the log.
 */
#include "ui/settings/languages_page_model.h"

#include "platform/log.h"

namespace qox::settings {

namespace {

// Used for log text only; a code other than Polish is named English.
std::string languageName(const std::string& code) {
    return code == LanguagesPageModel::kPolish ? "Polish" : "English";
}

}  // namespace

LanguagesPageModel::LanguagesPageModel(std::shared_ptr<core::LanguageManager> languageManager,
                                       kit::AlertContext alerts)
    : languageManager_(std::move(languageManager)), alerts_(std::move(alerts)) {}

// Keeps no state. A code that is neither of the two leaves both radios off.
LanguagesPageModel::Radios LanguagesPageModel::updateRadioButtons(const std::string& code) {
    platform::Log::line("LanguagesVC: Updating radio button images for lang: " + code);
    return {code == kEnglish, code == kPolish};
}

LanguagesPageModel::Radios LanguagesPageModel::setInitialRadioButtons() const {
    const std::string code = currentLanguage();
    platform::Log::line("LanguagesVC: Setting initial radio buttons for language: " + code);
    return updateRadioButtons(code);
}

// Without VPN controls in the alert context the answer is false, so the change goes on to the
// ordinary confirmation.
bool LanguagesPageModel::isVpnBusy() const {
    // Read twice, as the status may move from connecting to connected in between.
    if (!alerts_.vpn) return false;
    if (alerts_.vpn->status() == kit::VpnControls::kConnected) return true;
    return alerts_.vpn->status() == kit::VpnControls::kConnecting;
}

void LanguagesPageModel::requestLanguage(const std::string& code, const void* window) {
    const std::string name = languageName(code);
    platform::Log::line(std::string("LanguagesVC: ") +
                        (code == kPolish ? "onPolish" : "onEnglish") + " action triggered.");
    if (currentLanguage() == code) {
        platform::Log::line("Language is already " + name + ".");
        return;
    }
    auto alert = kit::Alert::make(alerts_);
    // These alerts get no callback, so restart() is not reached from here and the language stays
    // as it is.
    if (isVpnBusy()) {
        if (code == kPolish) {
            alert->confirmLanguageChangeToPolishWhileConnected(window);
        } else {
            alert->confirmLanguageChangeToEnglishWhileConnected(window);
        }
        return;
    }
    // The alert may be answered after the page is gone; the weak pointer then drops the answer,
    // and neither the language changes nor a relaunch follows.
    std::weak_ptr<LanguagesPageModel> weak = weak_from_this();
    auto decide = [weak](bool confirmed, const std::string& language) {
        if (auto self = weak.lock()) self->restart(language, confirmed);
    };
    if (code == kPolish) {
        alert->confirmLanguageChangeToPolish(window, decide);
    } else {
        alert->confirmLanguageChangeToEnglish(window, decide);
    }
}

// Called for both answers, so a refusal is logged here too.
void LanguagesPageModel::restart(const std::string& code, bool confirmed) {
    const std::string name = languageName(code);
    if (!confirmed) {
        platform::Log::line("User cancelled changing language to " + name + ".");
        return;
    }
    platform::Log::line("User confirmed changing language to " + name + " and restarting.");
    // Stored before the relaunch, so the new process can start in the chosen language. If storing
    // fails the application keeps running, as a restart would bring no change.
    if (const Status set = languageManager_->setCurrentLanguage(code); !set) {
        platform::Log::line("LanguagesVC",
                            "Language not changed: " + set.error().localizedDescription);
        return;
    }
    // The kit's relaunch starts the executable itself, no shell between.
    kit::Alert::make(alerts_)->relaunchApp(kRelaunchDelay);
}

// Closes nothing itself; the page goes away only if an observer of this notification dismisses it.
void LanguagesPageModel::onBack() {
    platform::Log::line("LanguagesVC: onBack action triggered.");
    alerts_.notificationCenter().post(core::LanguageManager::kDismissLanguagesViewController);
}

}  // namespace qox::settings
