#pragma once

#include "core/app_notification.h"
#include "ui/dashboard/notifications_list_model.h"
#include "ui/kit/base_view_controller.h"

#include <QWidget>

class QVBoxLayout;
class QLabel;

namespace qox::dashboard {

// The notification centre: the store's in-app notifications, each with its call-to-action
// buttons, and the answers to the five push actions.
class NotificationsController : public kit::BaseViewController {
  public:
    using Fetch = std::function<Result<std::vector<core::AppNotification>>()>;

    NotificationsController(DashboardServices services, Fetch fetch,
                            NotificationsActions::Hooks hooks, QWidget* parent = nullptr);
    NotificationsActions& actions() { return *actions_; }
    // Reads the store again and rebuilds the rows.
    void reload();

    // Registers the list's transformers under their class names in the kit's registry.
    static void registerTransformers();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* makeRow(const core::AppNotification& notification);

    std::unique_ptr<NotificationsActions> actions_;
    Fetch fetch_;
    QWidget* scroll_ = nullptr;
    QWidget* list_;
    QVBoxLayout* rows_;
    QLabel* empty_;
};

}  // namespace qox::dashboard
