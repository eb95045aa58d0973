#pragma once

#include "catalogue/server.h"
#include "core/preserved_preferences.h"
#include "ui/kit/alert_spec.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::kit {

// The settings screens' five prebuilt sheets. They go on the active window, else the first
// visible one, else the first one; with no window nothing is shown and no closure runs.
class PopupManager {
  public:
    static constexpr const char* kNoWindowLine =
        "[PopupManager] No valid window found to present alert";

    explicit PopupManager(std::shared_ptr<AlertPresenter> presenter)
        : presenter_(std::move(presenter)) {}

    void showDedicatedProtocolNotSupportedAlert(const std::string& protocolName);
    void showClearPreferencesConnectedAlert();
    void showClearPreferencesAlert(std::shared_ptr<core::PreservedPreferences> preferences);
    // Exactly one closure runs: the first for the first button, the second for any other answer.
    void showAutomaticProtocolDisableAlert(std::function<void()> onFirst,
                                           std::function<void()> onOther);
    void showFallbackWarningAlert(std::function<void()> onFirst, std::function<void()> onOther);

  private:
    void present(AlertSpec spec, AlertPresenter::Completion completion = {});
    void presentChoice(const std::string& title, const std::string& info,
                       std::function<void()> onFirst, std::function<void()> onOther);

    std::shared_ptr<AlertPresenter> presenter_;
};

}  // namespace qox::kit
