#pragma once

#include "ui/kit/toggle_switch.h"
#include "ui/settings/general_model.h"
#include "ui/settings/settings_texts.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace qox::settings {

// The application half of the settings container: theme, language (opens the languages
// panel), start at login, notifications, update checks with the version and a manual check,
// and clearing the preferences.
class AppSettingsViewController : public QWidget {
  public:
    // The theme pop-up's entries, by tag, as the log names them; "System Default" is the app's
    // own dark look. The pop-up shows them in the interface language.
    static constexpr const char* kThemeTitles[] = {"System Default", "Dark", "Light"};
    static constexpr const char* kThemeTitleKeys[] = {
        "settings.app.theme.system", "settings.app.theme.dark", "settings.app.theme.light"};

    AppSettingsViewController(std::shared_ptr<GeneralModel> model, SettingsTexts texts,
                              std::string availableVersion, std::function<void()> checkForUpdate,
                              QWidget* parent = nullptr);

    GeneralModel& model() const { return *model_; }
    bool isAppearanceOpened() const { return isAppearanceOpened_; }
    void togglePreferencesView();
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Between the appearance row's value and its pop-up.
    static constexpr int kFoldSpacing = 6;

    void build();
    void showFold();
    void themeSelectionChanged(int tag);
    QString themeTitle(int tag) const { return texts_(kThemeTitleKeys[tag]); }
    static void applyTheme(int tag);
    void setSwitch(kit::ToggleSwitch* toggle, QLabel* status, bool on);
    void resetControlsAfterClear();

    std::shared_ptr<GeneralModel> model_;
    SettingsTexts texts_;
    std::string availableVersion_;
    std::function<void()> checkForUpdate_;
    bool isAppearanceOpened_ = false;
    QWidget* appearanceRow_ = nullptr;
    QWidget* appearanceSpace_ = nullptr;
    QLabel* selectedTheme_ = nullptr;
    QLabel* appearanceArrow_ = nullptr;
    QComboBox* themeDropDown_ = nullptr;
    QLabel* languageName_ = nullptr;
    kit::ToggleSwitch* launchOnStartUp_ = nullptr;
    QLabel* launchOnStartUpStatus_ = nullptr;
    kit::ToggleSwitch* showNotification_ = nullptr;
    QLabel* showNotificationStatus_ = nullptr;
    kit::ToggleSwitch* autoUpdate_ = nullptr;
    QLabel* autoUpdateStatus_ = nullptr;
};

}  // namespace qox::settings
