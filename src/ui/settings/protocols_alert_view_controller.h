#pragma once

#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "engine/protocol_notice_presenter.h"
#include "ui/settings/protocol_alert_config.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace qox::settings {

// The small custom sheet: optional title, message, a primary and an optional secondary
// button. A button closes the sheet, then runs its action.
class ProtocolsAlertViewController : public QDialog {
  public:
    static constexpr const char* kStoryboard = "Protocol";
    static constexpr const char* kScene = "ProtocolsAlertViewController";
    static constexpr int kWidth = 360;

    explicit ProtocolsAlertViewController(std::optional<ProtocolAlertConfig> config,
                                          QWidget* parent = nullptr);

    const std::optional<ProtocolAlertConfig>& config() const { return config_; }
    // Title, message and primary-button text heights at the sheet's width, plus the allowance.
    int preferredContentHeight() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* secondaryButton() const { return secondary_; }

  private:
    void configure();
    void tapped(bool primary);

    std::optional<ProtocolAlertConfig> config_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* secondary_ = nullptr;
};

// Shows the sheet on the window of `from`, else on the application's first window; nothing
// (logged) when there is no window. The sheet deletes itself when closed.
ProtocolsAlertViewController* showProtocolAlert(ProtocolAlertConfig config,
                                                QWidget* from = nullptr);

// The notice that the selected protocol's extension is not ready yet (the WireGuard
// information), as the location lists and the engine show it.
ProtocolAlertConfig wireGuardNoticeConfig(const core::Localizer& localizer,
                                          core::PreservedPreferences::VPNProtocol selected);

// The engine's notice presenter: the sheet on the first window.
class ProtocolNoticeSheet : public engine::ProtocolNoticePresenter {
  public:
    void showProtocolNotice(const std::string& title, const std::string& message,
                            const std::string& buttonTitle) override;
};

}  // namespace qox::settings
