#pragma once

#include <QWidget>

namespace qox::kit {

// Lays its children out from the top left, which every Qt widget already does.
class FlipView : public QWidget {
  public:
    using QWidget::QWidget;
};

}  // namespace qox::kit
