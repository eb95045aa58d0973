#pragma once

#include "core/localizer.h"
#include "ui/kit/alert_spec.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QWindow;

namespace qox::kit {

// What an alert's accessory may hold: a factory of the view, given its parent.
using AccessoryFactory = std::function<QWidget*(QWidget* parent)>;

// An alert on screen: icon by style, message, informative text, accessory and buttons. The
// buttons answer 1000 + their index; the first is the default (Return, Enter) and sits rightmost.
// Escape and the close button answer the declining button; where every button acts there is
// none, and only a button ends the alert: Escape does nothing and the window has no close
// button. Shown, it comes to the front and takes the keyboard (the active window, the default
// button focused), and takes it back from any window behind it while it is the modal in front.
class AlertDialog : public QDialog {
  public:
    AlertDialog(const AlertSpec& spec, const core::Localizer& localizer, QWidget* parent = nullptr);

    QPushButton* button(int index) const;
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    const AlertSpec& spec() const { return spec_; }

    void reject() override;
    // Brings the alert to the front with the keyboard, the default button focused.
    void takeKeyboard();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The keyboard went to `window`: when this alert is the modal in front and the window sits
    // behind it, keys pressed there would be lost, so the alert takes them back.
    void focusWindowChanged(QWindow* window);
    bool blocks(QWindow* window) const;

    AlertSpec spec_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace qox::kit
