#pragma once

#include "platform/timer_scheduler.h"
#include "ui/settings/kill_switch_model.h"
#include "ui/settings/settings_texts.h"
#include "ui/settings/vpn_page_services.h"

#include <QScrollArea>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace qox::kit {
class ToggleSwitch;
}

namespace qox::settings {

// A scroll view that wheel and touch gestures do not move.
class CustomScrollView : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The expert switches: pinging, personalised servers, the kill switch with the helper's
// status line, the runtime's page and clearing the preferences.
class AdvancedPreferencesController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "AdvancedPreferences";
    static constexpr const char* kScene = "AdvancedStoryboardID";
    static constexpr const char* kEnablePingChanged = "EnablePingChangedNotification";
    static constexpr std::chrono::milliseconds kHelperStatusTime{2000};
    static constexpr int kHelperStatusHeight = 14;

    explicit AdvancedPreferencesController(VpnPageServices services, QWidget* parent = nullptr);

    void refreshBindings();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void killSwitchClicked(bool on);
    void showHelperToolStatus(bool installed);
    void clearPreferences();

    VpnPageServices services_;
    SettingsTexts texts_;
    std::shared_ptr<KillSwitchModel> killSwitch_;
    kit::ToggleSwitch* ping_ = nullptr;
    kit::ToggleSwitch* personalise_ = nullptr;
    kit::ToggleSwitch* iks_ = nullptr;
    QLabel* helperStatus_ = nullptr;
    platform::TimerHandle helperStatusTimer_;
};

}  // namespace qox::settings
