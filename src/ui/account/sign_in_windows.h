#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace qox::ui::account {

// The embedded sign-in windows of one sign-in screen. When its sign-in ends or is abandoned
// they all go, so none stays over the dashboard with a form that no longer leads anywhere.
class SignInWindows {
  public:
    // Keeps the window (none: nothing showed); whether there was one.
    bool add(QWidget* window);
    // Hides and deletes every window still up. No window is asked to close: its close would
    // report a cancel back to the sign-in that is ending it.
    void closeAll();
    int openCount() const;

  private:
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace qox::ui::account
