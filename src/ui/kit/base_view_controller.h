#pragma once

#include "ui/kit/connect_gate.h"

#include <QWidget>

#include <memory>

namespace qox::kit {

// The common base of the screens: the connect gate and the two tab actions.
class BaseViewController : public QWidget {
  public:
    // Without a gate every connect is refused (logged) and the tab actions post nothing.
    explicit BaseViewController(std::shared_ptr<const ConnectGate> gate, QWidget* parent = nullptr);

    bool canUserConnect() const;
    void showMenu() const;
    void back() const;

  protected:
    const std::shared_ptr<const ConnectGate>& gate() const { return gate_; }

  private:
    std::shared_ptr<const ConnectGate> gate_;
};

// An empty screen class the storyboards keep.
class ListingViewController : public QWidget {
  public:
    using QWidget::QWidget;
};

}  // namespace qox::kit
