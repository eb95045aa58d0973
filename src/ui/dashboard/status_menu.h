#pragma once

#include "ui/dashboard/status_item_model.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace qox::dashboard {

// The tray icon: its picture follows the connection state; a left click opens a fresh menu at
// the cursor. It has no context menu, so other clicks open nothing.
class StatusMenu : public QObject {
  public:
    StatusMenu(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
               QObject* parent = nullptr);
    ~StatusMenu() override;

    StatusItemModel& model() { return *model_; }
    QSystemTrayIcon* statusBarItem() const { return statusBarItem_; }
    // The menu as it would open now (the caller owns it); its choices run once the event that
    // made them has been handled.
    QMenu* buildMenu(QWidget* parent = nullptr);
    void statusMenuClicked(QSystemTrayIcon::ActivationReason reason);
    // Shows, raises and activates the first window (no Dock on Linux).
    static void showApplication();

  private:
    void updateIcon();
    void closeMenu();

    std::shared_ptr<StatusItemModel> model_;
    QSystemTrayIcon* statusBarItem_;
    QPointer<QMenu> menu_;
};

}  // namespace qox::dashboard
