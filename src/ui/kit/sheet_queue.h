#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <string>

namespace qox::kit {

class AlertDialog;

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
    // The alert shown or waiting that `matches`, the shown one first; none without one.
    AlertDialog* findAlert(const std::function<bool(const AlertDialog&)>& matches) const;
    // Ends the shown sheet with `response` when it is an alert; false otherwise.
    bool endAttachedAlert(int response);
    // Ends the alert named `sheetId` with `response`: the shown one, or a waiting one taken
    // out of the queue (its completion runs at once). False when there is none.
    bool endAlert(const std::string& sheetId, int response);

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
