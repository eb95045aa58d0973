#pragma once

#include "catalogue/list_model_services.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qox::locations {

// Shows the notice that the selected protocol's system extension is not ready, as a sheet of
// `parent`. It only informs: nothing is connected, changed or stored.
class WireGuardNotice {
  public:
    virtual ~WireGuardNotice() = default;
    virtual void present(QWidget* parent) = 0;
};

// A list model's notice request, shown on the screen that owns this delegate.
class ScreenNoticeDelegate : public catalogue::ProtocolNoticeDelegate {
  public:
    ScreenNoticeDelegate(std::shared_ptr<WireGuardNotice> notice, QWidget* screen)
        : notice_(std::move(notice)), screen_(screen) {}

    void showWireGuardBetaInformation() override {
        if (notice_ && screen_) notice_->present(screen_);
    }

  private:
    std::shared_ptr<WireGuardNotice> notice_;
    QPointer<QWidget> screen_;
};

}  // namespace qox::locations
