#include "app/main_window.h"

#include "platform/log.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <utility>

namespace qox::app {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("QoxVPN"));
    layout_->setContentsMargins(0, 0, 0, 0);
    // Screens fit the window, not the window its screens: a side menu or a panel that opens
    // never makes the window grow (and then stay grown).
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
}

void MainWindow::setContent(QWidget* content) {
    layout_->addWidget(content);
}

void MainWindow::afterFirstFrame(std::function<void()> step, std::chrono::milliseconds latest) {
    auto pending = std::make_shared<std::function<void()>>(std::move(step));
    const auto once = [pending] {
        if (auto run = std::exchange(*pending, nullptr)) run();
    };
    const auto soon = [this, once] { QTimer::singleShot(0, this, once); };
    if (painted_) {
        soon();
        return;
    }
    firstFrame_.push_back(soon);
    QTimer::singleShot(latest, this, once);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        // The start-up benchmark measures the time to this line.
        painted_ = true;
        platform::Log::line("MainWindow", "First frame painted.");
        for (auto& handler : std::exchange(firstFrame_, {})) handler();
    }
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WinIdChange && internalWinId() != 0) {
        // A native window made in place of an earlier one starts in the normal state: the
        // widget's own state (maximised, full screen) is handed to it before it maps.
        if (std::exchange(hadNativeWindow_, true) && windowHandle() != nullptr) {
            // The new one is made at the widget's present size: a maximised window would
            // take that as its normal size, and keep it when un-maximised.
            const Qt::WindowStates state = windowState();
            if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
                windowHandle()->setGeometry(normalGeometry());
            }
            windowHandle()->setWindowStates(state);
        }
    }
    return QWidget::event(event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Once the window manager placed the shown window, or the user moved it, that place is the
    // window's own: a native window made anew for it opens there, not where a new window goes.
    if (isVisible()) setAttribute(Qt::WA_Moved);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeRequest_ && !closeRequest_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace qox::app
