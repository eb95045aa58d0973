#pragma once

#include "platform/observable.h"
#include "ui/account/setup_devices.h"

#include <QFrame>
#include <QPixmap>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace qox::ui::account {

// One row of the device list: the device's icon for the current appearance and its title on
// a button that opens the device's page, only when that page is exactly one web link.
class SetupDevicesRow : public QFrame {
  public:
    using Device = SetupDevicesModel::Devices::Device;
    // Opens the page (the app's query items appended by the caller).
    using OpenUrl = std::function<void(const std::string& url)>;

    // `isDark` answers the current appearance; the row follows `appearance` changes.
    SetupDevicesRow(OpenUrl openUrl, std::function<bool()> isDark,
                    platform::Observable<std::string>& appearance, QWidget* parent = nullptr);

    const std::optional<Device>& objectValue() const { return objectValue_; }
    void setObjectValue(std::optional<Device> device);
    bool hovered() const { return hovered_; }
    // None while the device's data for the appearance is no image.
    const QPixmap& iconImage() const { return iconImage_; }

    void updateIcon();
    void openURLClicked();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void applyHover(bool hovered);

    OpenUrl openUrl_;
    std::function<bool()> isDark_;
    std::optional<Device> objectValue_;
    bool hovered_ = false;
    QPixmap iconImage_;
    QLabel* icon_;
    QPushButton* button_;
    platform::Observable<std::string>::Subscription appearance_;
};

}  // namespace qox::ui::account
