#pragma once

#include "core/localizer.h"
#include "ui/kit/alert_spec.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace qox::kit {

// What an alert's accessory may hold: a factory of the view, given its parent.
using AccessoryFactory = std::function<QWidget*(QWidget* parent)>;

// An alert on screen: icon by style, message, informative text, accessory and buttons. The
// buttons answer 1000 + their index; the first is the default (Return, Enter) and sits rightmost.
// Escape and the close button always close it: they answer the declining button, or
// AlertSpec::kDismissed where every button acts. Shown, it comes to the front and takes the
// keyboard: the active window, the default button focused.
class AlertDialog : public QDialog {
  public:
    AlertDialog(const AlertSpec& spec, const core::Localizer& localizer, QWidget* parent = nullptr);

    QPushButton* button(int index) const;
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    const AlertSpec& spec() const { return spec_; }

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    int escapeResponse() const;

    AlertSpec spec_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace qox::kit
