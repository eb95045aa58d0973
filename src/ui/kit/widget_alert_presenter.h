#pragma once

#include "core/localizer.h"
#include "ui/kit/alert_spec.h"
#include "ui/kit/window_registry.h"

#include <memory>

class QWidget;

namespace qox::kit {

// Shows alerts as AlertDialogs: sheets queued per window, or application-modal.
class WidgetAlertPresenter : public AlertPresenter {
  public:
    WidgetAlertPresenter(WindowRegistry& windows, std::shared_ptr<const core::Localizer> localizer);

    void present(AlertSpec spec, Completion completion) override;
    bool canPresent(const AlertSpec& spec) const override;
    void dismissAttachedSheet() override;
    void dismissSheet(const std::string& sheetId) override;

    // The window an alert goes on; none when there is none.
    QWidget* windowFor(const AlertSpec& spec) const;

  private:
    WindowRegistry& windows_;
    std::shared_ptr<const core::Localizer> localizer_;
};

}  // namespace qox::kit
