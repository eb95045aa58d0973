#pragma once

#include "platform/notification_center.h"
#include "ui/kit/connect_gate.h"
#include "ui/kit/gui_hop.h"

#include <QWidget>

#include <memory>
#include <string>

namespace qox::kit {

class SheetQueue;

// The common base of the screens: the connect gate and the two tab actions, the theme change
// (themeChanged() runs on the GUI thread after each one), the window's sheet queue and the
// screen's own hop for notifications posted on other threads.
class BaseViewController : public QWidget {
  public:
    BaseViewController(std::shared_ptr<const ConnectGate> gate,
                       platform::NotificationCenter& center, QWidget* parent = nullptr);
    // Over the default center. Without a gate every connect is refused (logged) and the tab
    // actions post nothing.
    explicit BaseViewController(std::shared_ptr<const ConnectGate> gate, QWidget* parent = nullptr);

    bool canUserConnect() const;
    void showMenu() const;
    void back() const;

    // The sheets of the window this screen is in; none while it has no window.
    SheetQueue* sheetQueue();
    // Runs `block` on the GUI thread for each `name` posted (from any thread) while the screen
    // lives.
    GuiHop* hop(const std::string& name, GuiHop::Block block, const void* sender = nullptr);
    platform::NotificationCenter& center() const { return center_; }

  protected:
    const std::shared_ptr<const ConnectGate>& gate() const { return gate_; }
    // The appearance changed (dark or light): a screen re-reads its named colours here.
    virtual void themeChanged() {}

  private:
    std::shared_ptr<const ConnectGate> gate_;
    platform::NotificationCenter& center_;
};

// An empty screen class the storyboards keep.
class ListingViewController : public QWidget {
  public:
    using QWidget::QWidget;
};

}  // namespace qox::kit
