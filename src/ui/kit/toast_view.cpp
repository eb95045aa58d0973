/*
 * Shows a brief message over a host widget and removes it again without taking focus or clicks.
 * showToast() builds the widget and starts a chain in which each stage launches the next: fade in,
 * stay, fade out, deletion. That takes about 300 + 1000 + 300 = 1600 ms.
 */
#include "ui/kit/toast_view.h"

#include "ui/kit/kit_accessibility.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <memory>

namespace qox::kit {

namespace {

constexpr int kFadeMilliseconds = 300;
constexpr std::chrono::milliseconds kStay{1000};

// Sets no start value, so the animation begins at the effect's present opacity. The toast is both
// parent and connection context, so destroying it also drops the animation and `done`.
void fade(ToastView* toast, QGraphicsOpacityEffect* effect, double to, std::function<void()> done) {
    auto* animation = new QPropertyAnimation(effect, "opacity", toast);
    animation->setDuration(kFadeMilliseconds);
    animation->setEndValue(to);
    QObject::connect(animation, &QAbstractAnimation::finished, toast, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

ToastView::ToastView(QWidget* parent) : QWidget(parent), messageLabel_(new QLabel(this)) {
    ensureKitAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    messageLabel_->hide();
}

void ToastView::configure(const QString& message) {
    messageLabel_->setText(message);
    messageLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = messageLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    messageLabel_->setPalette(palette);
    QFont font = messageLabel_->font();
    font.setPixelSize(14);
    messageLabel_->setFont(font);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->show();
    placeLabel();
    setAccessibleName(message);
    // Sent after the name is set, so a screen reader reacting to the alert finds the new message.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ToastView::placeLabel() {
    const QSize hint = messageLabel_->sizeHint();
    // Text wider than the toast less its margins is cut to that width; the outer max keeps a tiny
    // toast from giving a negative one.
    const int width = std::min(hint.width(), std::max(0, this->width() - 2 * kMargin));
    messageLabel_->setGeometry((this->width() - width) / 2, (height() - hint.height()) / 2, width,
                               hint.height());
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 10, 10);
    // An alpha of 204 out of 255 is 80 % black.
    painter.fillPath(path, QColor(0, 0, 0, 204));
}

void ToastView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabel();
}

QPointer<ToastView> showToast(QWidget* host, const QString& message,
                              platform::TimerScheduler& scheduler) {
    if (host == nullptr) return nullptr;
    auto* toast = new ToastView(host);
    // In a 400 by 300 host this gives x = 100 and y = 240, leaving 20 px below. It is computed
    // once and set before configure(), which places the label by the toast's size.
    toast->setGeometry((host->width() - 200) / 2, host->height() - 20 - 40, 200, 40);
    toast->configure(message);
    auto* effect = new QGraphicsOpacityEffect(toast);
    // Transparent before show(), so the toast does not flash at full opacity ahead of the fade.
    effect->setOpacity(0);
    toast->setGraphicsEffect(effect);
    toast->show();
    toast->raise();

    QPointer<ToastView> guarded(toast);
    // Shared so that the timer handle outlives both this function and the fade-in callback that
    // fills it. The scheduler is captured by reference and must still exist when the fade-in ends.
    auto stay = std::make_shared<platform::TimerHandle>();
    fade(toast, effect, 1, [guarded, effect, stay, &scheduler] {
        *stay = scheduler.scheduleOnce(kStay, [guarded, effect, stay] {
            // The host may have been destroyed during the stay, taking the toast with it. The
            // toast owns the effect, so this check covers both.
            if (!guarded) return;
            fade(guarded, effect, 0, [guarded] {
                if (guarded) guarded->deleteLater();
            });
        });
    });
    return guarded;
}

}  // namespace qox::kit
