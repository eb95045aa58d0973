#pragma once

#include "core/app_preferences.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::settings {

// The language sheet's rows and buttons: every localisation the application ships, named in
// English and in its own words, the current one marked; Change is offered only off that row.
class LanguagePickerModel {
  public:
    static constexpr int kChanged = 1;
    static constexpr int kCancelled = 0;

    struct Language {
        std::string code;
        std::string name;
        bool selected = false;
        bool operator==(const Language&) const = default;
    };
    // A language's name, or none when there is no name for the code.
    using Namer = std::function<std::optional<std::string>(const std::string& code)>;

    explicit LanguagePickerModel(std::shared_ptr<core::AppPreferences> appPreferences)
        : appPreferences_(std::move(appPreferences)) {}

    // Rows in the order of `codes`; a code the application does not offer, or one with no
    // English name, is left out. A row reads
    // "English name - own name", or the English name alone when it has no name of its own.
    void loadLanguages(const std::vector<std::string>& codes, const Namer& englishName,
                       const Namer& ownName);
    const std::vector<Language>& languages() const { return languages_; }

    void setSelectionIndexes(const std::vector<int>& indexes);
    bool enableChangeButton() const { return enableChangeButton_; }

    // Stores the selected row's code and answers kChanged; none without a selection.
    std::optional<int> changeClicked();
    int cancelClicked() const { return kCancelled; }

  private:
    std::shared_ptr<core::AppPreferences> appPreferences_;
    std::vector<Language> languages_;
    std::vector<int> selectionIndexes_;
    bool enableChangeButton_ = false;
};

}  // namespace qox::settings
