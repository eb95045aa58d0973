#pragma once

#include "ui/settings/kill_switch_model.h"
#include "ui/settings/settings_texts.h"
#include "ui/settings/vpn_page_services.h"
#include "ui/settings/vpn_settings_model.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace qox::kit {
class ToggleSwitch;
}

namespace qox::settings {

// The page the settings container shows first: auto-connect at launch, the tracker blocker,
// the kill switch and the row that opens the protocols panel.
class VPNSettingsViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Preferences";
    static constexpr const char* kScene = "VPNSettingsViewController";

    explicit VPNSettingsViewController(VpnPageServices services, QWidget* parent = nullptr);

    // Every row from the stores (also done each time the page is shown).
    void refresh();
    // The location picker's answer.
    void selectionDidChangedWithServer(const catalogue::Server& server);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showAutoConnect(bool on);
    void showTrackerBlocker(bool on);
    void showKillSwitch(bool on);
    void showProtocol();
    void showAutoConnectLocation();
    void ruleChosen(int index);
    void changeLocation();

    VpnPageServices services_;
    SettingsTexts texts_;
    VpnSettingsModel model_;
    std::shared_ptr<KillSwitchModel> killSwitch_;

    QFrame* autoConnectBox_ = nullptr;
    kit::ToggleSwitch* autoConnect_ = nullptr;
    QLabel* autoConnectStatus_ = nullptr;
    QComboBox* rules_ = nullptr;
    QLabel* flag_ = nullptr;
    QPushButton* changeLocation_ = nullptr;
    kit::ToggleSwitch* trackerBlocker_ = nullptr;
    QLabel* trackerBlockerStatus_ = nullptr;
    kit::ToggleSwitch* killSwitchButton_ = nullptr;
    QLabel* killSwitchStatus_ = nullptr;
    QLabel* protocolName_ = nullptr;
};

}  // namespace qox::settings
