#pragma once

#include "ui/kit/toggle_switch.h"
#include "ui/settings/general_model.h"
#include "ui/settings/settings_texts.h"
#include "ui/settings/update_model.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;

namespace qox::settings {

// The application half of the settings container: theme, language (opens the languages
// panel), start at login, notifications, update checks with the version and a manual check,
// the running update's download (the update window's own, with its Cancel), and clearing the
// preferences.
class AppSettingsViewController : public QWidget {
  public:
    // The theme pop-up's entries, by tag, as the log names them; "System Default" is the app's
    // own dark look. The pop-up shows them in the interface language.
    static constexpr const char* kThemeTitles[] = {"System Default", "Dark", "Light"};
    static constexpr const char* kThemeTitleKeys[] = {
        "settings.app.theme.system", "settings.app.theme.dark", "settings.app.theme.light"};

    AppSettingsViewController(std::shared_ptr<GeneralModel> model, SettingsTexts texts,
                              std::string availableVersion, std::function<void()> checkForUpdate,
                              std::shared_ptr<UpdateModel> update, QWidget* parent = nullptr);

    GeneralModel& model() const { return *model_; }
    bool isAppearanceOpened() const { return isAppearanceOpened_; }
    void togglePreferencesView();
    void refresh();
    // Fades the download area out, then cancels the download.
    void cancelClicked();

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
    void buildDownloadArea(class SettingsRows& rows);
    void refreshDownloadArea();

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
    std::shared_ptr<UpdateModel> update_;
    QWidget* downloadRow_ = nullptr;
    QProgressBar* downloadProgress_ = nullptr;
    QLabel* timeRemaining_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool fading_ = false;
    std::vector<platform::Observable<bool>::Subscription> downloadSubscriptions_;
};

}  // namespace qox::settings
