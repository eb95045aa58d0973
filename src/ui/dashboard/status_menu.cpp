#include "ui/dashboard/status_menu.h"

#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>

namespace qox::dashboard {

StatusMenu::StatusMenu(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                       QObject* parent)
    : QObject(parent),
      model_(std::make_shared<StatusItemModel>(services, std::move(gate))),
      statusBarItem_(new QSystemTrayIcon(this)) {
    setObjectName(QStringLiteral("StatusMenu"));
    model_->showApplication = [] { showApplication(); };
    model_->quitApplication =
        services.quitApplication ? services.quitApplication : [] { QCoreApplication::quit(); };
    updateIcon();
    connect(statusBarItem_, &QSystemTrayIcon::activated, this, &StatusMenu::statusMenuClicked);
    std::weak_ptr<StatusItemModel> weak = model_;
    kit::GuiHop::observe(this, services.center(), kVPNStateNotification,
                         [this, weak](const platform::Notification& note) {
                             if (auto model = weak.lock()) {
                                 model->engineStateDidChanged(note.object);
                                 updateIcon();
                             }
                         });
    if (QSystemTrayIcon::isSystemTrayAvailable()) statusBarItem_->show();
}

StatusMenu::~StatusMenu() {
    closeMenu();
}

void StatusMenu::closeMenu() {
    if (!menu_) return;
    // This may run inside the menu's own event handling: it goes once that has returned.
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
}

void StatusMenu::updateIcon() {
    statusBarItem_->setIcon(kit::Icons::shared().icon(model_->iconName()));
}

QMenu* StatusMenu::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("statusMenu"));
    for (const auto& item : model_->menuItems()) {
        if (item.separatorBefore) menu->addSeparator();
        auto* action = menu->addAction(QString::fromStdString(item.title));
        if (!item.shortcut.empty()) {
            action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        }
        std::weak_ptr<StatusItemModel> weak = model_;
        const auto kind = item.action;
        // Queued: a choice may end the tray and its menu (a sign-out, a quit), which must not
        // happen inside the menu's own handling of the click or key.
        connect(
            action, &QAction::triggered, this,
            [weak, kind] {
                if (auto model = weak.lock()) model->trigger(kind);
            },
            Qt::QueuedConnection);
    }
    return menu;
}

void StatusMenu::statusMenuClicked(QSystemTrayIcon::ActivationReason reason) {
    // Linux trays open a menu on either button; a double or middle click does nothing.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
    closeMenu();
    menu_ = buildMenu();
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    menu_->popup(QCursor::pos());
}

void StatusMenu::showApplication() {
    QWidget* window = kit::WindowRegistry::shared().firstWindow();
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace qox::dashboard
