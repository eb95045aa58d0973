#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace qox::kit {

// The application's windows in the order they were made; "the first window" of the alerts is
// the first one still alive. Qt's own top-level list has no stable order, hence this list.
class WindowRegistry {
  public:
    // The process-wide registry the app's windows join; tests may use their own.
    static WindowRegistry& shared();

    // Adds the window once; it leaves by itself when destroyed.
    void add(QWidget* window);
    void remove(QWidget* window);

    std::vector<QWidget*> windows() const;
    // None when no window is left.
    QWidget* firstWindow() const;
    // The active window, else the first visible one, else the first one; none without windows.
    QWidget* presentingWindow() const;

  private:
    void prune() const;

    mutable std::vector<QPointer<QWidget>> windows_;
};

}  // namespace qox::kit
