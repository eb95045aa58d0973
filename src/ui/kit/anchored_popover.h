#pragma once

#include <QWidget>

#include <functional>

namespace qox::kit {

// A small window anchored under a widget; an outside click or Escape closes it, and it deletes
// itself once closed.
class AnchoredPopover : public QWidget {
  public:
    // Takes `content`; shows below `anchor` (centred), kept on the anchor's screen.
    AnchoredPopover(QWidget* content, QWidget* anchor);

    void showAnchored();
    // Runs once, when the popover closes for any reason.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* anchor_;
    std::function<void()> onClose_;
};

}  // namespace qox::kit
