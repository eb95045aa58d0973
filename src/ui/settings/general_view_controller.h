#pragma once

#include "ui/kit/toggle_switch.h"
#include "ui/settings/general_model.h"
#include "ui/settings/languages_controller.h"
#include "ui/settings/settings_texts.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace qox::settings {

// The general tab: start at login, connect at launch (and where to), after waking and after a
// drop, keep the machine awake, notifications, update checks, appearance, language, and
// clearing the preferences. Each control writes its store at once.
class GeneralViewController : public QWidget {
  public:
    GeneralViewController(std::shared_ptr<GeneralModel> model,
                          std::vector<std::string> languageCodes, SettingsTexts texts,
                          QWidget* parent = nullptr);

    GeneralModel& model() const { return *model_; }
    // The language sheet while it is open.
    LanguagesController* languageSheet() const { return languageSheet_; }
    void changeLanguageClicked();
    // Reads every control's value from the stores again.
    void refresh();
    // The picker's choice: stored as the auto-connect location and shown.
    void autoConnectLocationChosen(const catalogue::Server& server);

    // The size its tab gives the preferences window.
    QSize sizeHint() const override { return QSize(640, 600); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void updateAutoConnectViews();
    void changeLocation();
    void applyAppearance(GeneralModel::Appearance appearance);
    void resetControlsAfterClear();
    std::string currentLanguageName() const;

    std::shared_ptr<GeneralModel> model_;
    std::vector<std::string> languageCodes_;
    SettingsTexts texts_;
    kit::ToggleSwitch* launchStartUp_ = nullptr;
    kit::ToggleSwitch* autoConnect_ = nullptr;
    kit::ToggleSwitch* autoConnectAfterWake_ = nullptr;
    kit::ToggleSwitch* autoReconnect_ = nullptr;
    kit::ToggleSwitch* preventSleep_ = nullptr;
    kit::ToggleSwitch* showNotification_ = nullptr;
    kit::ToggleSwitch* autoUpdate_ = nullptr;
    QWidget* automaticLocationRow_ = nullptr;
    QWidget* locationRow_ = nullptr;
    QComboBox* protocolPopup_ = nullptr;
    QLabel* locationName_ = nullptr;
    QComboBox* appearancePopup_ = nullptr;
    QLabel* languageName_ = nullptr;
    QPointer<LanguagesController> languageSheet_;
    bool refreshing_ = false;
};

}  // namespace qox::settings
