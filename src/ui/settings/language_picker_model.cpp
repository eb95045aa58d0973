/*
 * Holds the state of the language sheet: loadLanguages() builds the rows, setSelectionIndexes()
 * decides whether Change is enabled, and changeClicked() stores the chosen code. Selection indexes
 * are positions in languages_, so the view must show the rows in that order.
 */
#include "ui/settings/language_picker_model.h"

#include "core/language_manager.h"

namespace qox::settings {

void LanguagePickerModel::loadLanguages(const std::vector<std::string>& codes,
                                        const Namer& englishName, const Namer& ownName) {
    // A missing or empty stored code marks the default language's row as current.
    const auto stored = appPreferences_->preferredLanguageCode();
    const std::string current =
        stored && !stored->empty() ? *stored : core::LanguageManager::kDefaultLanguage;
    std::vector<Language> rows;
    for (const auto& code : codes) {
        // A folder of a language the application does not offer would be refused at the next
        // start: it is not offered here either.
        if (!core::LanguageManager::isOfferedLanguage(code)) continue;
        // An empty Namer counts as having no name, since calling it would throw.
        const auto english = englishName ? englishName(code) : std::nullopt;
        if (!english) continue;
        const auto own = ownName ? ownName(code) : std::nullopt;
        rows.push_back({code, own ? *english + " - " + *own : *english, code == current});
    }
    languages_ = std::move(rows);
}

// Only the first index counts. No selection, an index out of range or the current language's row
// disables Change.
void LanguagePickerModel::setSelectionIndexes(const std::vector<int>& indexes) {
    selectionIndexes_ = indexes;
    if (indexes.empty() || indexes.front() < 0 ||
        static_cast<std::size_t>(indexes.front()) >= languages_.size()) {
        enableChangeButton_ = false;
        return;
    }
    enableChangeButton_ = !languages_[static_cast<std::size_t>(indexes.front())].selected;
}

// Checks the range again but not whether the row is current; the disabled button prevents that
// choice.
std::optional<int> LanguagePickerModel::changeClicked() {
    if (selectionIndexes_.empty() || selectionIndexes_.front() < 0 ||
        static_cast<std::size_t>(selectionIndexes_.front()) >= languages_.size())
        return std::nullopt;
    appPreferences_->setPreferredLanguageCode(
        languages_[static_cast<std::size_t>(selectionIndexes_.front())].code);
    return kChanged;
}

}  // namespace qox::settings
