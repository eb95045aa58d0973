#pragma once

class QApplication;

namespace qox::app {

// The dark appearance the application forces: Fusion with a dark palette.
void applyDarkAppearance(QApplication& application);

}  // namespace qox::app
