#pragma once

#include "platform/timer_scheduler.h"
#include "ui/kit/anchored_popover.h"
#include "ui/kit/base_view_controller.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace qox::dashboard {

// A short text in a popover: margins 12 and 10, at most 250 wide.
class MessagePopoverViewController : public kit::BaseViewController {
  public:
    static constexpr int kMaximumWidth = 250;
    explicit MessagePopoverViewController(const QString& message, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

  private:
    QLabel* label_;
};

// At most one info popover at a time; each closes itself after three seconds unless replaced.
class InfoPopoverPresenter {
  public:
    explicit InfoPopoverPresenter(std::shared_ptr<platform::TimerScheduler> timers)
        : timers_(std::move(timers)) {}
    ~InfoPopoverPresenter();
    // False (logged) when the anchor is not in a shown window.
    bool show(const QString& text, QWidget* anchor);
    void close();
    kit::AnchoredPopover* active() const { return active_; }

  private:
    std::shared_ptr<platform::TimerScheduler> timers_;
    QPointer<kit::AnchoredPopover> active_;
    platform::TimerHandle closeTimer_;
};

}  // namespace qox::dashboard
