#include "ui/launch/splash_view_controller.h"

#include "platform/log.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/window_registry.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qox::launch {

SplashViewController::SplashViewController(std::shared_ptr<platform::TimerScheduler> timers,
                                           QWidget* parent)
    : QWidget(parent), timers_(std::move(timers)) {
    setObjectName(QStringLiteral("SplashViewController"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("QoxVPN"), this);
    title->setObjectName(QStringLiteral("splashTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPixelSize(40);
    font.setBold(true);
    title->setFont(font);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
}

void SplashViewController::viewDidLoad() {
    if (QWidget* first = kit::WindowRegistry::shared().firstWindow()) {
        first->resize(kWindowWidth, kWindowHeight);
    }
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
