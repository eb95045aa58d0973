#include "app/main_window.h"

#include "platform/log.h"

#include <QCloseEvent>
#include <QVBoxLayout>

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

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        // The start-up benchmark measures the time to this line.
        painted_ = true;
        platform::Log::line("MainWindow", "First frame painted.");
        if (auto handler = std::move(firstFrame_)) handler();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeRequest_ && !closeRequest_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace qox::app
