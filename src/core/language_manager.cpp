/*
 * Keeps the chosen language in step across the user defaults, the localizer and listeners.
 * Construction reads the stored code and applies it without posting anything; a later change is
 * normalized, checked against the offered languages and compared with the stored code before it is
 * stored, applied and announced. Both paths share setBundleLanguage, which turns on lookup tracing
 * once and falls back when a code cannot be applied.
 */
#include "core/language_manager.h"

#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/shared_instance.h"
#include "platform/user_defaults.h"

namespace qox::core {
namespace {

using platform::Log;

// The function-local static is built on first use, so it is ready even if called while other
// static objects are being initialized.
platform::SharedInstance<LanguageManager>& sharedManager() {
    static platform::SharedInstance<LanguageManager> instance;
    return instance;
}

Error languageError(long code, std::string text) {
    return Error{"LanguageManager", code, std::move(text), nlohmann::json::object()};
}

}  // namespace

// The match is exact. "en-GB" passes only after normalizedCode has cut it to "en", and "EN" is
// refused even then, because normalizing leaves the case alone.
bool LanguageManager::isOfferedLanguage(std::string_view code) {
    return code == "en" || code == "pl";
}

// The notification center and the token list are held by reference and must outlive the manager.
LanguageManager::LanguageManager(std::shared_ptr<platform::UserDefaults> defaults,
                                 platform::NotificationCenter& notificationCenter,
                                 std::shared_ptr<Localizer> localizer, OnceTokens& onceTokens)
    : defaultsKey(kDefaultsKey),
      defaults_(std::move(defaults)),
      notificationCenter_(notificationCenter),
      localizer_(std::move(localizer)),
      onceTokens_(onceTokens) {
    Log::line("LanguageManager: init called.");
    const std::string code = currentLanguage();
    Log::line("LanguageManager: Setting initial bundle language to '" + code + "'.");
    // A refused or missing language is logged by setBundleLanguage; texts then stay English.
    (void)setBundleLanguage(*localizer_, onceTokens_, code);
    Log::line("LanguageManager: Initial bundle language set.");
}

std::shared_ptr<LanguageManager> LanguageManager::shared() {
    return sharedManager().get([] {
        return std::make_shared<LanguageManager>(platform::UserDefaults::standard(),
                                                 platform::NotificationCenter::defaultCenter(),
                                                 Localizer::shared(), OnceTokens::process());
    });
}

void LanguageManager::setShared(std::shared_ptr<LanguageManager> manager) {
    sharedManager().set(std::move(manager));
}

std::string LanguageManager::normalizedCode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('-', start), text.size());
        // An empty piece is skipped: for "-en-GB" the first hyphen is at 0, so the search restarts
        // at 1 and returns "en".
        if (end > start) {
            return std::string(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return kDefaultLanguage;
}

std::string LanguageManager::currentLanguage() const {
    // Only the preferred-language key is read, not defaultsKey, and the code is returned without
    // checking that it is offered.
    auto stored = defaults_->stringForKey(kPreferredLanguageCodeKey);
    return stored && !stored->empty() ? *stored : std::string(kDefaultLanguage);
}

Status LanguageManager::setCurrentLanguage(std::string_view text) {
    const std::string code = normalizedCode(text);
    if (!isOfferedLanguage(code)) {
        Log::line("LanguageManager: SET - Refused language '" + code +
                  "': not an offered language.");
        return languageError(1, "Not an offered language: " + code);
    }
    const std::string current = currentLanguage();
    // The comparison is with the stored code, not the localizer's language. With nothing stored
    // the current code counts as "en", so choosing "en" then writes no key and posts nothing.
    if (code == current) {
        Log::line("LanguageManager: SET - Attempted to set same language '" + code +
                  "'. No change.");
        return success();
    }
    Log::line("LanguageManager: SET - Changing language from '" + current + "' to '" + code + "'.");
    (void)defaults_->set(defaultsKey, code);
    Log::line("LanguageManager: SET - Calling Bundle.setLanguage('" + code + "').");
    (void)setBundleLanguage(*localizer_, onceTokens_, code);
    (void)defaults_->set(kPreferredLanguageCodeKey, code);
    Log::line("LanguageManager: SET - Language set to: " + code);
    Log::line("LanguageManager: SET - Posting .languageDidChange notification.");
    // Posted after the storing and applying steps, so listeners that look up their texts again do
    // not do so too early.
    notificationCenter_.post(kLanguageDidChangeNotification, {},
                             nlohmann::json{{"language", code}});
    Log::line("LanguageManager: SET - Notification posted.");
    return success();
}

Status LanguageManager::setBundleLanguage(Localizer& localizer, OnceTokens& onceTokens,
                                          const std::string& code) {
    Log::line("Bundle Ext", "setLanguage called with: " + code);
    // The token list, not the localizer, decides whether the block runs: a second localizer used
    // with the same list does not get tracing switched on here.
    onceTokens.once(kBundleSwizzleToken, [&localizer] {
        Log::line("Bundle Ext", ">>> ENTERING ONCE BLOCK for swizzling <<<");
        localizer.setLookupTracing(true);
        Log::line("Bundle Ext", "✅ Swizzled Bundle.main's class to PrivateBundle ONCE.");
    });
    // The offered check comes first so that no other code reaches setLanguage, where it would
    // become a folder name.
    Status applied = isOfferedLanguage(code)
                         ? localizer.setLanguage(code)
                         : Status(languageError(1, "Not an offered language: " + code));
    if (!applied) {
        // A stored code that is not offered (or whose folder is gone) must not stay applied.
        localizer.clearLanguage();
        Log::line("Bundle Ext",
                  "❌ Language '" + code + "' not applied: " + applied.error().localizedDescription);
        return applied;
    }
    Log::line("Bundle Ext", "✅ Associated language '" + code + "' with main bundle instance.");
    return success();
}

std::optional<std::string> LanguageManager::languageOverride(const Localizer& localizer) {
    return localizer.language();
}

}  // namespace qox::core
