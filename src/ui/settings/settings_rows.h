#pragma once

#include "ui/kit/toggle_switch.h"

#include <QLabel>
#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace qox::settings {

// The rows the settings pages are made of: a title (and an optional note) on the left, a
// control on the right, each on a rounded card of the base colour. The rows stack at the top of a
// scroll area that fills the page.
class SettingsRows {
  public:
    // A value shown beside the button that changes it.
    struct ValueRow {
        QWidget* row;
        QLabel* value;
        QPushButton* button;
    };

    explicit SettingsRows(QWidget* page);

    // A row with `control` at its right end; the row is named `name` + "Row".
    QWidget* add(const QString& name, const QString& title, QWidget* control,
                 const QString& note = {});
    // A row whose title keeps to one line and ends in "…" where the row is too narrow (a title
    // carrying text from outside, which may hold one endless word).
    QWidget* addOneLine(const QString& name, const QString& title, QWidget* control);
    // A switch row; with `status` the switch gets an on/off label beside it (named
    // `name` + "Status").
    kit::ToggleSwitch* addSwitch(const QString& name, const QString& title,
                                 const QString& note = {}, QLabel** status = nullptr);
    // A row showing a value (named `valueName`) and a button (`buttonName`) to change it.
    ValueRow addValue(const QString& name, const QString& title, const QString& valueName,
                      const QString& buttonName, const QString& buttonText);
    // A bold section heading.
    QLabel* addHeading(const QString& text);
    // An empty stretch of the column, for a row that may grow into it; no height at first.
    QWidget* addSpace();

    static QLabel* title(const QString& text, QWidget* parent);
    static QLabel* note(const QString& text, QWidget* parent);

  private:
    void append(QWidget* widget);
    QWidget* addRow(const QString& name, const QString& text, QLabel* title, QWidget* control,
                    const QString& note);

    QVBoxLayout* column_;
};

}  // namespace qox::settings
