#pragma once

#include "platform/observable.h"

#include <QObject>
#include <QWidget>

namespace qox::ui::account {

// Shows or hides the widget by the flag, at once and at each change. Unlike a binding of the
// "visible" property it always sets the state, so a part hidden before its window first shows
// stays hidden. For the screens' models, which change on the main thread only; the
// observation ends with the widget.
class ShownBinding : public QObject {
  public:
    static void bind(platform::Observable<bool>& flag, QWidget* widget, bool inverted = false) {
        // A window is shown by its owner, never by being bound.
        const bool shown = flag.get() != inverted;
        if (!shown || !widget->isWindow()) widget->setVisible(shown);
        auto* binding = new ShownBinding(widget);
        binding->subscription_ = flag.observe(
            [widget, inverted](const bool& value) { widget->setVisible(value != inverted); });
    }

  private:
    explicit ShownBinding(QWidget* widget) : QObject(widget) {}
    platform::Observable<bool>::Subscription subscription_;
};

}  // namespace qox::ui::account
