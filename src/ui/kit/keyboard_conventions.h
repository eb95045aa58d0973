#pragma once

#include <QObject>

class QApplication;

namespace qox::kit {

// Return and Enter act on a focused push or tool button as a click does, as Space already
// does; a dialog's default button keeps its own handling, and check boxes, radio buttons and
// switches keep theirs. Installed once on the application.
class KeyboardConventions : public QObject {
  public:
    static void install(QApplication& application);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace qox::kit
