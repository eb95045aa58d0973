#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

namespace qox::kit {

// The sheets of one window, one at a time in request order. Lives as a child of its window.
class SheetQueue : public QObject {
  public:
    using Completion = std::function<void(int response)>;

    // The window's queue, made on first use.
    static SheetQueue* of(QWidget* window);

    // Takes the dialog (made with the window as parent); it opens window-modal once the
    // sheets before it ended, and is deleted after its completion ran.
    void enqueue(QDialog* dialog, Completion completion);

    QDialog* current() const { return current_.data(); }
    std::size_t waiting() const { return waiting_.size(); }
    // Ends the shown sheet with `response` when it is an alert; false otherwise.
    bool endAttachedAlert(int response);

  private:
    explicit SheetQueue(QWidget* window);
    void showNext();

    struct Entry {
        QPointer<QDialog> dialog;
        Completion completion;
    };
    QPointer<QDialog> current_;
    std::deque<Entry> waiting_;
};

}  // namespace qox::kit
