#pragma once

#include "ui/dashboard/dashboard_services.h"
#include "ui/dashboard/notification_bar_model.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace qox::dashboard {

// The banner at the top of the dashboard: one record's title and message, up to two buttons
// and a close control on the record's colour.
class NotificationBarView : public QFrame {
  public:
    explicit NotificationBarView(DashboardServices services, QWidget* parent = nullptr);
    NotificationBarModel& model() { return model_; }
    // The label's rich text: the title bold at 11 pt, then the message, both escaped.
    static QString richText(const NotificationBarController::Notification& notification);

  private:
    void refresh();

    NotificationBarModel model_;
    QLabel* message_;
    QPushButton* primary_;
    QPushButton* secondary_;
    QPushButton* close_;
};

}  // namespace qox::dashboard
