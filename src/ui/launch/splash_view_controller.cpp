#include "ui/launch/splash_view_controller.h"

#include "platform/log.h"
#include "ui/kit/icons.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/window_registry.h"

#include <QLayout>
#include <QPainter>
#include <QPointer>

namespace qox::launch {

SplashViewController::SplashViewController(std::shared_ptr<platform::TimerScheduler> timers,
                                           QWidget* parent)
    : QWidget(parent), timers_(std::move(timers)) {
    setObjectName(QStringLiteral("SplashViewController"));
}

void SplashViewController::paintEvent(QPaintEvent*) {
    // The logo, drawn rather than a text label: the first frame then needs no font, and the
    // process shows its window before it has loaded the font configuration.
    const QSize side(kLogoSide, kLogoSide);
    const QPixmap logo = kit::Icons::shared().pixmap("AppLogo", side, devicePixelRatioF());
    if (logo.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(
        QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side), logo);
}

void SplashViewController::viewDidLoad() {
    if (QWidget* first = kit::WindowRegistry::shared().firstWindow()) {
        first->resize(kWindowWidth, kWindowHeight);
    }
    if (timers_) handOverLater(timers_);
}

void SplashViewController::handOverLater(std::shared_ptr<platform::TimerScheduler> timers) {
    timers_ = std::move(timers);
    if (!timers_) return;
    QPointer<SplashViewController> self(this);
    handOverTimer_ = timers_->scheduleOnce(kHandOverDelay, [self] {
        if (self) self->handOver();
    });
}

void SplashViewController::handOver() {
    QWidget* host = parentWidget();
    QLayout* layout = host ? host->layout() : nullptr;
    if (layout == nullptr || layout->indexOf(this) < 0) {
        // Not the content of a window: the splash stays.
        return;
    }
    QWidget* scene = kit::SceneRegistry::shared().instantiate(kStoryboard, kInitialScene, host);
    if (scene == nullptr) return;
    delete layout->replaceWidget(this, scene);
    scene->show();
    platform::Log::line("SplashViewController", "Handed over to the initial screen.");
    // Out of the window at once; gone when the event loop next turns.
    setParent(nullptr);
    deleteLater();
}

}  // namespace qox::launch
