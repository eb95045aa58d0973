#include "ui/dashboard/connection_state_view_controller.h"

#include "ui/kit/gui_hop.h"
#include "ui/kit/scene_registry.h"

#include <QLabel>
#include <QPointer>

namespace qox::dashboard {

ConnectionStateViewController::ConnectionStateViewController(DashboardServices services,
                                                             QWidget* regular, QWidget* parent)
    : QStackedWidget(parent), watcher_(std::make_shared<ConnectionStateWatcher>(services)) {
    setObjectName(QStringLiteral("ConnectionStateViewController"));
    addWidget(regular ? regular : new QWidget(this));
    QWidget* troubleshoot =
        kit::SceneRegistry::shared().contains(kStoryboard, kTroubleshootScene)
            ? kit::SceneRegistry::shared().instantiate(kStoryboard, kTroubleshootScene, this)
            : nullptr;
    if (!troubleshoot) {
        auto* placeholder = new QLabel(
            QString::fromStdString(services.localized("dashboard.troubleshoot.placeholder")), this);
        placeholder->setAlignment(Qt::AlignCenter);
        troubleshoot = placeholder;
    }
    troubleshoot->setObjectName(QStringLiteral("troubleshootPage"));
    addWidget(troubleshoot);
    setCurrentIndex(0);

    QPointer<ConnectionStateViewController> self(this);
    auto subscription = std::make_shared<platform::Observable<int>::Subscription>(
        watcher_->selectedTab.observe([self](int tab) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, tab] {
                    if (self) self->setCurrentIndex(tab);
                },
                Qt::AutoConnection);
        }));
    connect(this, &QObject::destroyed, [subscription] { subscription->reset(); });
    // The troubleshooting page reads its request from properties until its own issue lands.
    watcher_->onTroubleshootRequest =
        [self](const ConnectionStateWatcher::TroubleshootRequest& request) {
            if (!self || !self->widget(1)) return;
            if (request.utcProperties) {
                self->widget(1)->setProperty("utcProperties",
                                             QString::fromStdString(request.utcProperties->dump()));
            }
            QMetaObject::invokeMethod(self->widget(1), "updateSupportArticleURL",
                                      Qt::DirectConnection);
        };

    auto& center = services.center();
    std::weak_ptr<ConnectionStateWatcher> weak = watcher_;
    auto hop = [&](const char* name,
                   std::function<void(ConnectionStateWatcher&, const std::any&)> handler) {
        kit::GuiHop::observe(this, center, name,
                             [weak, handler](const platform::Notification& note) {
                                 if (auto watcher = weak.lock()) handler(*watcher, note.object);
                             });
    };
    hop(kVPNStateNotification,
        [](auto& w, const std::any& object) { w.engineStateDidChanged(object); });
    hop(kRequestTroubleshoot,
        [](auto& w, const std::any& object) { w.troubleShootRequested(object); });
    hop(kDismissTroubleshoot, [](auto& w, const std::any&) { w.troubleShootDismissRequested(); });
    hop(kPasswordChanged, [](auto& w, const std::any& object) { w.passwordChanged(object); });
}

}  // namespace qox::dashboard
