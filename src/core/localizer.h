#pragma once

#include "core/string_table.h"
#include "platform/bundle.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qox::core {

// Answers text lookups in the chosen language, falling back to English and then to the key
// itself, so a missing translation shows something readable rather than nothing.
class Localizer {
  public:
    static constexpr const char* kFallbackLanguage = "en";

    explicit Localizer(std::shared_ptr<const platform::Bundle> bundle);

    // The process-wide localizer over the main bundle; tests may replace it.
    static std::shared_ptr<Localizer> shared();
    static void setShared(std::shared_ptr<Localizer> localizer);

    // Loads "<code>.lproj". Fails, keeping the current language, when the folder is missing or
    // the code is not a plain language code (it becomes part of a path).
    Status setLanguage(const std::string& code);
    // Drops the chosen language: lookups use the fallback language only.
    void clearLanguage();
    std::optional<std::string> language() const;

    std::string string(const std::string& key) const;
    // The text in the fallback language whatever language is chosen; the key when it has none.
    std::string fallbackString(const std::string& key) const;
    // The text in the chosen language, else the fallback's; nullopt, without a warning, when
    // neither has the key (for callers that probe a key built from data, such as an error code).
    std::optional<std::string> lookup(const std::string& key) const;
    // True when the chosen language (not the fallback) has the key.
    bool hasTranslation(const std::string& key) const;

    static bool isValidLanguageCode(const std::string& code);

    // Every lookup the chosen language (or, with none chosen, the fallback) lacks is a warning
    // in the log. When tracing is on, every lookup also writes its steps as debug lines
    // ("[PrivateBundle] ..."): which language and folder answered, and the answer. The language
    // override turns it on once the application has chosen a language.
    void setLookupTracing(bool on);
    bool lookupTracing() const;

  private:
    Result<StringTable> loadTable(const std::string& code) const;
    std::string folder(const std::string& code) const;
    std::string tracedString(const std::string& key) const;
    static void reportMissing(const std::string& key, const std::string& language);
    std::shared_ptr<const StringTable> fallbackTable() const;

    std::shared_ptr<const platform::Bundle> bundle_;
    mutable std::mutex mutex_;
    std::optional<std::string> language_;
    std::shared_ptr<const StringTable> chosen_;
    mutable std::once_flag fallbackLoaded_;
    mutable std::shared_ptr<const StringTable> fallback_;  // set once, under mutex_
    std::atomic<bool> tracing_{false};
};

// Shorthand for Localizer::shared()->string(key).
std::string localizedString(const std::string& key);

}  // namespace qox::core
