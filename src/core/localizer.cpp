#include "core/localizer.h"

#include "platform/log.h"

#include <cctype>

namespace qox::core {
namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Localizer>& sharedSlot() {
    static std::shared_ptr<Localizer> slot;
    return slot;
}

}  // namespace

Localizer::Localizer(std::shared_ptr<const platform::Bundle> bundle) : bundle_(std::move(bundle)) {
    if (auto table = loadTable(kFallbackLanguage); table) {
        fallback_ = std::make_shared<const StringTable>(std::move(table).value());
    } else {
        platform::Log::line("Localizer", table.error().localizedDescription);
    }
}

std::shared_ptr<Localizer> Localizer::shared() {
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot()) {
        sharedSlot() = std::make_shared<Localizer>(platform::Bundle::main());
    }
    return sharedSlot();
}

void Localizer::setShared(std::shared_ptr<Localizer> localizer) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(localizer);
}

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
    auto table = StringTable::load(bundle_->resourcePath() + "/" + code + ".lproj");
    if (table) {
        for (const auto& problem : table.value().problems()) {
            platform::Log::line("Localizer", problem);
        }
    }
    return table;
}

Status Localizer::setLanguage(const std::string& code) {
    if (!isValidLanguageCode(code)) {
        return Error{"Localization", 3, "Not a language code: " + code, nlohmann::json::object()};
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
    language_.reset();
    chosen_.reset();
}

std::optional<std::string> Localizer::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

std::string Localizer::string(const std::string& key) const {
    std::shared_ptr<const StringTable> chosen;
    std::shared_ptr<const StringTable> fallback;
    {
        std::lock_guard lock(mutex_);
        chosen = chosen_;
        fallback = fallback_;
    }
    if (chosen) {
        if (auto text = chosen->lookup(key)) {
            return *text;
        }
    }
    if (fallback) {
        if (auto text = fallback->lookup(key)) {
            return *text;
        }
    }
    return key;
}

bool Localizer::hasTranslation(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return chosen_ && chosen_->lookup(key).has_value();
}

std::string localizedString(const std::string& key) {
    return Localizer::shared()->string(key);
}

}  // namespace qox::core
