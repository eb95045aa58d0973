#pragma once

#include "core/localizer.h"
#include "core/once_tokens.h"
#include "platform/error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qox::platform {
class NotificationCenter;
class UserDefaults;
}  // namespace qox::platform

namespace qox::core {

// The interface language the user picked inside the application, independent of the system's.
// It is kept in the user defaults and applied to the localizer every text lookup goes through;
// building the manager applies the stored language. Every step is logged.
class LanguageManager {
  public:
    static constexpr const char* kDefaultsKey = "SelectedAppLanguage";
    static constexpr const char* kPreferredLanguageCodeKey = "AppPreference.preferredLanguageCode";
    static constexpr const char* kDefaultLanguage = "en";
    static constexpr const char* kLanguageDidChangeNotification = "languageDidChangeNotification";
    static constexpr const char* kOpenLanguagesViewController = "openLanguagesViewController";
    static constexpr const char* kDismissLanguagesViewController = "dismissLanguagesViewController";
    // Token of the one-time switch of the localizer to traced lookups.
    static constexpr const char* kBundleSwizzleToken = "com.yourcompany.yourapp.bundleSwizzle.v1";

    // The languages the application offers. Codes become folder names, so nothing else is
    // ever applied, whatever the user defaults hold.
    static bool isOfferedLanguage(std::string_view code);

    LanguageManager(std::shared_ptr<platform::UserDefaults> defaults,
                    platform::NotificationCenter& notificationCenter,
                    std::shared_ptr<Localizer> localizer, OnceTokens& onceTokens);
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    // Built on first use over the standard defaults, the default center and the shared localizer.
    static std::shared_ptr<LanguageManager> shared();
    static void setShared(std::shared_ptr<LanguageManager> manager);

    const std::string defaultsKey;

    // The stored code; "en" when none or an empty one is stored.
    std::string currentLanguage() const;
    // Takes the text up to the first "-" ("en-GB" gives "en"). An offered code other than the
    // current one is stored under both keys, applied, and announced with
    // "languageDidChangeNotification" {"language": code}; the current code changes nothing;
    // any other code is refused with an error and changes nothing.
    Status setCurrentLanguage(std::string_view text);

    // Applies a code to a localizer: the first call per token list switches it to traced
    // lookups; an offered code whose folder loads becomes its language, anything else leaves
    // it on the fallback language and is returned as an error.
    static Status setBundleLanguage(Localizer& localizer, OnceTokens& onceTokens,
                                    const std::string& code);
    // The language applied to a localizer, if any.
    static std::optional<std::string> languageOverride(const Localizer& localizer);
    // The text up to the first "-", skipping empty pieces; "en" when nothing is left.
    static std::string normalizedCode(std::string_view text);

  private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::NotificationCenter& notificationCenter_;
    std::shared_ptr<Localizer> localizer_;
    OnceTokens& onceTokens_;
};

}  // namespace qox::core
