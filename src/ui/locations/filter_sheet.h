#pragma once

#include "platform/notification_center.h"
#include "ui/locations/location_texts.h"

#include <QDialog>

#include <functional>

class QCheckBox;

namespace qox::kit {
class BaseViewController;
}  // namespace qox::kit

namespace qox::locations {

// The P2P filter sheet: one check box, applied or cancelled. It stores nothing: applying
// hands the choice to `didChange`, and a preferences reset while it is open turns the list's
// filter off (the box keeps its state). Like the kit's popovers it is a popup over its window: it
// takes every click and key while open, a click outside it cancels it as Escape does, and the
// keyboard then goes back to the window.
class FilterViewController : public QDialog {
  public:
    using DidChange = std::function<void(bool p2pOnly)>;

    FilterViewController(bool isFilterOn, DidChange didChange, platform::NotificationCenter& center,
                         const LocationTexts& texts, QWidget* parent = nullptr);

    // Opens the popup over `screen`'s window; it is deleted once it closed.
    static FilterViewController* present(kit::BaseViewController& screen, bool isFilterOn,
                                         DidChange didChange, const LocationTexts& texts);

    bool isFilterOn() const { return isFilterOn_; }
    QCheckBox* p2pBox() const { return p2p_; }
    void proceed();
    void cancel();
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool isFilterOn_;
    DidChange didChange_;
    QCheckBox* p2p_;
};

}  // namespace qox::locations
