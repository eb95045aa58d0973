#pragma once

#include "ui/kit/toggle_switch.h"

#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace qox::settings {

// The rows the settings pages are made of: a title (and an optional note) on the left, a
// control on the right, on the page's card background.
class SettingsRows {
  public:
    explicit SettingsRows(QVBoxLayout* column) : column_(column) {}

    // A row with `control` at its right end; the row is named `name` + "Row".
    QWidget* add(const QString& name, const QString& title, QWidget* control,
                 const QString& note = {});
    // A switch row; with `status` the switch gets an on/off label beside it (named
    // `name` + "Status").
    kit::ToggleSwitch* addSwitch(const QString& name, const QString& title,
                                 const QString& note = {}, QLabel** status = nullptr);
    // A bold section heading.
    QLabel* addHeading(const QString& text);

    static QLabel* title(const QString& text, QWidget* parent);
    static QLabel* note(const QString& text, QWidget* parent);

  private:
    QVBoxLayout* column_;
};

}  // namespace qox::settings
