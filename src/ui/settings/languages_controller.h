#pragma once

#include "ui/settings/language_picker_model.h"
#include "ui/settings/settings_texts.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QPushButton;

namespace qox::settings {

// The language sheet: the languages the application ships, the current one marked. Change
// stores the chosen code and ends the sheet with 1; Cancel ends it with 0.
class LanguagesController : public QDialog {
  public:
    LanguagesController(std::shared_ptr<LanguagePickerModel> model,
                        const std::vector<std::string>& codes, SettingsTexts texts,
                        QWidget* parent = nullptr);

    LanguagePickerModel& model() const { return *model_; }

  private:
    void selectionChanged();

    std::shared_ptr<LanguagePickerModel> model_;
    QListWidget* list_;
    QPushButton* change_;
};

}  // namespace qox::settings
