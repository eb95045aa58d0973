#pragma once

#include "platform/observable.h"
#include "ui/account/account_texts.h"
#include "ui/account/setup_devices.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace qox::ui::account {

// The set-up-other-devices tab: a description and one button per platform, each opening the
// provider's set-up page for it in the browser. Under them, a device list bound to `content`:
// one row per device given, nothing while none is (no code fetches the list).
class SetupDevicesController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "SetupDevicesController";
    using Device = SetupDevicesModel::Devices::Device;

    // Opens the provider's page at the path (query items appended by the caller).
    using OpenPath = std::function<void(const std::string& path)>;
    // Opens a listed device's page (query items appended by the caller).
    using OpenUrl = std::function<void(const std::string& url)>;

    SetupDevicesController(OpenPath openPath, OpenUrl openDeviceUrl, AccountTexts texts,
                           QWidget* parent = nullptr);

    // A platform button's action by its tag; another tag opens nothing.
    void openUrl(int tag);

    // The device list's state for its bindings.
    platform::Observable<bool> loading{false};
    platform::Observable<std::optional<std::string>> errorMessage;
    platform::Observable<std::optional<std::vector<Device>>> content;

  private:
    void showDevices(const std::optional<std::vector<Device>>& devices);

    OpenPath openPath_;
    OpenUrl openDeviceUrl_;
    AccountTexts texts_;
    QWidget* deviceList_;
    QVBoxLayout* deviceRows_;
    platform::Observable<std::optional<std::vector<Device>>>::Subscription contentBinding_;
};

}  // namespace qox::ui::account
