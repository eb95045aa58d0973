#pragma once

#include "core/localizer.h"
#include "platform/notification_center.h"
#include "ui/kit/app_main_tab.h"
#include "ui/settings/protocols_model.h"
#include "ui/settings/settings_texts.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qox::kit {
class ToggleSwitch;
}

namespace qox::settings {

// How the VPN picks its protocol, the fallback rule and the tunnel extensions' state. A panel
// of the settings container (its back button closes it) and the protocols tab of the
// preferences window.
class ProtocolsViewController : public QWidget, public ProtocolsModelDelegate {
  public:
    static constexpr const char* kStoryboard = "Protocols";
    static constexpr const char* kScene = "ProtocolStoryboardID";
    static constexpr const char* kOpenNotification =
        kit::AppMainViewController::kOpenProtocolsViewController;
    static constexpr const char* kDismissNotification = "dismissProtocolsViewController";

    ProtocolsViewController(std::shared_ptr<ProtocolsModel> model,
                            std::shared_ptr<const core::Localizer> localizer,
                            platform::NotificationCenter& center, QWidget* parent = nullptr);
    ~ProtocolsViewController() override;

    // ProtocolsModelDelegate.
    void selectedProtocolChanged(VPNProtocol protocol) override;
    const void* sheetWindow() const override;

    ProtocolsModel& model() const { return *model_; }
    // Brings every box up to date with the stores (also done each time the page is shown).
    void refresh();
    // As a tab of the preferences window the page has no panel to slide back from.
    void hideBackButton();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void updateModeButtons();
    void showMode(bool automatic);
    void showFallback(bool on);
    void setUpProtocolDropDown();
    void updateSystemExtensionView();
    void extensionButtonClicked();

    std::shared_ptr<ProtocolsModel> model_;
    SettingsTexts texts_;
    std::shared_ptr<const core::Localizer> localizer_;
    platform::NotificationCenter& center_;
    ExtensionAction extensionAction_ = ExtensionAction::None;

    QRadioButton* automatic_ = nullptr;
    QRadioButton* manual_ = nullptr;
    QFrame* manualBox_ = nullptr;
    QComboBox* dropDown_ = nullptr;
    QLabel* selected_ = nullptr;
    QLabel* manualTitle_ = nullptr;
    QFrame* fallbackBox_ = nullptr;
    kit::ToggleSwitch* fallback_ = nullptr;
    QLabel* fallbackStatus_ = nullptr;
    QFrame* extensionBox_ = nullptr;
    QLabel* extensionMessage_ = nullptr;
    QPushButton* extensionButton_ = nullptr;
    QPushButton* back_ = nullptr;
};

}  // namespace qox::settings
