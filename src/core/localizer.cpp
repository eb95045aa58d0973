/*
 * Turns text keys into text by trying the chosen language's table, then the English fallback
 * table, and in the string methods finally the key itself. setLanguage loads a table and swaps it
 * in together with its code under one mutex. string and lookup copy what they need under that
 * mutex and search the table after releasing it, so a language switch in mid-lookup leaves the old
 * table alive until the lookup ends. The fallback table is loaded once, on first need.
 * fallbackTable locks the same non-recursive mutex, so it must be called while the mutex is not
 * held.
 */
#include "core/localizer.h"

#include "platform/log.h"
#include "platform/shared_instance.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace qox::core {
namespace {

platform::SharedInstance<Localizer>& sharedLocalizer() {
    static platform::SharedInstance<Localizer> instance;
    return instance;
}

}  // namespace

Localizer::Localizer(std::shared_ptr<const platform::Bundle> bundle) : bundle_(std::move(bundle)) {}

std::shared_ptr<const StringTable> Localizer::fallbackTable() const {
    // Read at the first lookup: the shared localizer is made before the first frame, which
    // shows no translated text.
    std::call_once(fallbackLoaded_, [this] {
        // A failed load still completes the call_once, so it is logged once and not tried again;
        // from then on this method returns null and callers must cope with that.
        auto table = loadTable(kFallbackLanguage);
        if (!table) {
            platform::Log::line("Localizer", table.error().localizedDescription);
            return;
        }
        auto loaded = std::make_shared<const StringTable>(std::move(table).value());
        // The file is read before the lock is taken, so other lookups are not held up by the disk.
        std::lock_guard lock(mutex_);
        fallback_ = std::move(loaded);
    });
    std::lock_guard lock(mutex_);
    return fallback_;
}

std::shared_ptr<Localizer> Localizer::shared() {
    return sharedLocalizer().get(
        [] { return std::make_shared<Localizer>(platform::Bundle::main()); });
}

void Localizer::setShared(std::shared_ptr<Localizer> localizer) {
    sharedLocalizer().set(std::move(localizer));
}

// Dots, slashes and digits are refused because the code becomes a folder name: "pt-BR" passes,
// "../en" fails at its first character. The last test also refuses a code that begins with a
// separator, such as "-en".
bool Localizer::isValidLanguageCode(const std::string& code) {
    // "en", "pl", "pt-BR", "zh-Hans": letters, then optional "-" or "_" groups.
    if (code.size() < 2 || code.size() > 16) {
        return false;
    }
    for (char c : code) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return std::isalpha(static_cast<unsigned char>(code.front())) != 0;
}

Result<StringTable> Localizer::loadTable(const std::string& code) const {
    if (!bundle_) {
        return Error{"Localization", 2, "No bundle to load texts from", nlohmann::json::object()};
    }
    auto table = StringTable::load(folder(code));
    if (table) {
        // Problems inside a table that did load are only logged; the table is still used.
        for (const auto& problem : table.value().problems()) {
            platform::Log::line("Localizer", problem);
        }
    }
    return table;
}

std::string Localizer::folder(const std::string& code) const {
    return bundle_ ? bundle_->resourcePath() + "/" + code + ".lproj" : std::string();
}

// The new table is fully loaded before the lock is taken and the members change, so every failure
// path leaves the current language as it was.
Status Localizer::setLanguage(const std::string& code) {
    if (!isValidLanguageCode(code)) {
        return Error{"Localization", 3, "Not a language code: " + code, nlohmann::json::object()};
    }
    // If the fallback table could not be loaded, control falls through to loadTable, which tries
    // the folder again and gives the caller an actual error.
    if (code == kFallbackLanguage) {
        // The fallback table is this language's: it is read once.
        if (auto fallback = fallbackTable()) {
            std::lock_guard lock(mutex_);
            language_ = code;
            chosen_ = std::move(fallback);
            return success();
        }
    }
    auto table = loadTable(code);
    if (!table) {
        return table.error();
    }
    std::lock_guard lock(mutex_);
    language_ = code;
    chosen_ = std::make_shared<const StringTable>(std::move(table).value());
    return success();
}

void Localizer::clearLanguage() {
    std::lock_guard lock(mutex_);
    // Code and table are set and cleared together under the lock, so a lookup does not see one
    // without the other.
    language_.reset();
    chosen_.reset();
}

std::optional<std::string> Localizer::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

void Localizer::setLookupTracing(bool on) {
    tracing_.store(on);
}

bool Localizer::lookupTracing() const {
    return tracing_.load();
}

// Must give the same answer and the same warnings as string(), since turning tracing on may change
// only what is logged. A change to the lookup order in one belongs in the other too.
std::string Localizer::tracedString(const std::string& key) const {
    using platform::Log;
    // Tables have no names here: every lookup is in the default table.
    const std::string table = "Localizable";
    std::optional<std::string> language;
    std::shared_ptr<const StringTable> chosen;
    // Fetched before the block below, because fallbackTable takes mutex_ itself and would deadlock
    // inside it.
    const std::shared_ptr<const StringTable> fallback = fallbackTable();
    {
        std::lock_guard lock(mutex_);
        language = language_;
        chosen = chosen_;
    }
    Log::debug("PrivateBundle",
               "Attempting to localize key: '" + key + "' in table: '" + table + "'");
    if (!language || !chosen) {
        Log::debug("PrivateBundle",
                   "❌ FAILED: Bundle.main.languageOverride is nil. Falling back to super.");
        auto text = fallback ? fallback->lookup(key) : std::nullopt;
        if (!text) reportMissing(key, kFallbackLanguage);
        return text ? *text : key;
    }
    const std::string path = folder(*language);
    Log::debug("PrivateBundle", "✅ Associated Language: '" + *language + "'");
    Log::debug("PrivateBundle", "✅ Path Found: '" + path + "'");
    Log::debug("PrivateBundle", "✅ Language Bundle Created: " + path + " (" +
                                    std::to_string(chosen->size()) + " texts)");
    Log::debug("PrivateBundle", "Attempting lookup in " + *language + " bundle...");
    auto text = chosen->lookup(key);
    // Remembered before the fallback fills in text, so the warning is still given when English
    // supplies the answer.
    const bool missing = !text;
    if (missing && fallback) {
        text = fallback->lookup(key);
    }
    const std::string answer = text ? *text : key;
    Log::debug("PrivateBundle", "✅ Result for key '" + key + "' in '" + *language + "' (table '" +
                                    table + "'): ---> '" + answer + "' <---");
    if (missing) reportMissing(key, *language);
    return answer;
}

void Localizer::reportMissing(const std::string& key, const std::string& language) {
    platform::Log::warning("PrivateBundle", "⚠️ WARNING: Key '" + key +
                                                "' may not be present in '" + language +
                                                ".lproj/Localizable.strings'.");
}

std::string Localizer::fallbackString(const std::string& key) const {
    if (const auto fallback = fallbackTable()) {
        if (auto text = fallback->lookup(key)) return *text;
    }
    return key;
}

std::string Localizer::string(const std::string& key) const {
    // The step-by-step trace is a debug aid: built only when someone reads it.
    if (tracing_.load(std::memory_order_relaxed) &&
        platform::Log::enabled(platform::LogLevel::Debug)) {
        return tracedString(key);
    }
    // The table is shared, not copied: holding the pointer keeps it valid after the lock is
    // released, even if setLanguage replaces chosen_ meanwhile.
    std::optional<std::string> language;
    std::shared_ptr<const StringTable> chosen;
    {
        std::lock_guard lock(mutex_);
        language = language_;
        chosen = chosen_;
    }
    if (chosen && language) {
        if (auto text = chosen->lookup(key)) {
            return *text;
        }
        // Warns even if the fallback then has the text. With "pl" chosen and a key found only in
        // English, the log names "pl" and the caller gets the English text.
        reportMissing(key, *language);
    }
    if (const auto fallback = fallbackTable()) {
        if (auto text = fallback->lookup(key)) {
            return *text;
        }
    }
    // With a language chosen, the missing key was already reported above, so this warns only when
    // the fallback was the sole table searched.
    if (!chosen) reportMissing(key, kFallbackLanguage);
    return key;
}

std::optional<std::string> Localizer::lookup(const std::string& key) const {
    std::shared_ptr<const StringTable> chosen;
    {
        std::lock_guard lock(mutex_);
        chosen = chosen_;
    }
    if (chosen) {
        if (auto text = chosen->lookup(key)) return text;
    }
    if (const auto fallback = fallbackTable()) return fallback->lookup(key);
    return std::nullopt;
}

bool Localizer::hasTranslation(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // The lookup runs under the lock, which is fine here because the fallback table, and with it
    // the same mutex, is not involved.
    return chosen_ && chosen_->lookup(key).has_value();
}

std::string localizedString(const std::string& key) {
    return Localizer::shared()->string(key);
}

}  // namespace qox::core
