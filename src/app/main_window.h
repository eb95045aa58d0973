#pragma once

#include <QWidget>

namespace qox::app {

// The application window: 760 by 500, the size the first scene gives it.
class MainWindow : public QWidget {
  public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 500;

    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace qox::app
