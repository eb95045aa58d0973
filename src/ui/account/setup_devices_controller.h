#pragma once

#include "ui/account/account_texts.h"

#include <QWidget>

#include <functional>
#include <string>

namespace qox::ui::account {

// The set-up-other-devices tab: a description and one button per platform, each opening the
// provider's set-up page for it in the browser.
class SetupDevicesController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "SetupDevicesController";

    // Opens the provider's page at the path (query items appended by the caller).
    using OpenPath = std::function<void(const std::string& path)>;

    SetupDevicesController(OpenPath openPath, AccountTexts texts, QWidget* parent = nullptr);

    // A platform button's action by its tag; another tag opens nothing.
    void openUrl(int tag);

  private:
    OpenPath openPath_;
    AccountTexts texts_;
};

}  // namespace qox::ui::account
