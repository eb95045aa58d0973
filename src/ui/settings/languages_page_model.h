#pragma once

#include "core/language_manager.h"
#include "ui/kit/alert.h"

#include <memory>
#include <string>

namespace qox::settings {

// The languages panel: English or Polish, confirmed before the application restarts in the
// new language. Refused while a connection is being made or held.
class LanguagesPageModel : public std::enable_shared_from_this<LanguagesPageModel> {
  public:
    static constexpr const char* kEnglish = "en";
    static constexpr const char* kPolish = "pl";
    // Seconds the new instance is asked to wait before it starts.
    static constexpr double kRelaunchDelay = 1.0;

    struct Radios {
        bool english = false;
        bool polish = false;
        bool operator==(const Radios&) const = default;
    };

    LanguagesPageModel(std::shared_ptr<core::LanguageManager> languageManager,
                       kit::AlertContext alerts);

    std::string currentLanguage() const { return languageManager_->currentLanguage(); }
    // Which radio is chosen for `code` (any other code: neither).
    static Radios updateRadioButtons(const std::string& code);
    Radios setInitialRadioButtons() const;

    // The user picked `code` on `window`: the same language only logs; busy shows the
    // connected notice; otherwise the confirmation, whose answer goes to restart().
    void requestLanguage(const std::string& code, const void* window);
    // Confirmed: the language is set and the application relaunched without a shell.
    void restart(const std::string& code, bool confirmed);
    // Closes the panel.
    void onBack();

  private:
    bool isVpnBusy() const;

    std::shared_ptr<core::LanguageManager> languageManager_;
    kit::AlertContext alerts_;
};

}  // namespace qox::settings
