#pragma once

#include "ui/settings/settings_texts.h"

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace qox::settings::parts {

// A rounded box of a settings page.
QFrame* box(QWidget* parent, const QString& objectName);
QLabel* title(QWidget* parent, const QString& text, int pixelSize = 14, bool bold = true);
QLabel* note(QWidget* parent, const QString& text);
// The localised "on" or "off".
QString onOff(const SettingsTexts& texts, bool on);
// Sets the height a box ends at ("targetHeight"), sliding to it while the page is shown.
void setBoxHeight(QWidget* box, int height);
int boxHeight(const QWidget* box);

}  // namespace qox::settings::parts
