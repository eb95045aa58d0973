#include "app/main_window.h"

namespace qox::app {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("QoxVPN"));
    resize(kWidth, kHeight);
}

}  // namespace qox::app
