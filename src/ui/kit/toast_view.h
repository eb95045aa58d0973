#pragma once

#include "platform/timer_scheduler.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace qox::kit {

// A small dark box with a short white message. It never takes focus; configure() announces
// the message to assistive technology as an alert.
class ToastView : public QWidget {
  public:
    static constexpr int kMargin = 10;

    explicit ToastView(QWidget* parent = nullptr);

    void configure(const QString& message);
    QLabel* messageLabel() const { return messageLabel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeLabel();

    QLabel* messageLabel_;
};

// Shows `message` in a 200 x 40 toast centred 20 above the bottom of `host`: it fades in over
// 0.3 s, stays 1 s, fades out over 0.3 s and goes. None without a host. The scheduler times
// the stay and must outlive the toast.
QPointer<ToastView> showToast(QWidget* host, const QString& message,
                              platform::TimerScheduler& scheduler);

}  // namespace qox::kit
