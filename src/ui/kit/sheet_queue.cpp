/*
 * Shows the dialogs of one window one after another. enqueue() appends an entry and opens it if
 * nothing is showing; the finished signal of the shown dialog then runs its completion and opens
 * the next. Dialogs are held through guarded pointers, so one deleted elsewhere while it waits is
 * skipped.
 */
#include "ui/kit/sheet_queue.h"

#include "ui/kit/alert_dialog.h"

#include <QWidget>

namespace qox::kit {

namespace {

constexpr const char* kQueueName = "qoxSheetQueue";

}  // namespace

SheetQueue::SheetQueue(QWidget* window) : QObject(window) {
    setObjectName(QString::fromLatin1(kQueueName));
}

SheetQueue* SheetQueue::of(QWidget* window) {
    if (window == nullptr) return nullptr;
    // The class has no meta-object of its own, so findChild() would accept any QObject here and
    // the name does the selecting. Looking at direct children keeps the queue of a nested window
    // from being picked.
    if (auto* queue = window->findChild<SheetQueue*>(QString::fromLatin1(kQueueName),
                                                     Qt::FindDirectChildrenOnly)) {
        return queue;
    }
    return new SheetQueue(window);
}

void SheetQueue::enqueue(QDialog* dialog, Completion completion) {
    if (dialog == nullptr) return;
    dialog->setWindowModality(Qt::WindowModal);
    waiting_.push_back({dialog, std::move(completion)});
    if (current_.isNull()) showNext();
}

void SheetQueue::showNext() {
    while (current_.isNull() && !waiting_.empty()) {
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        if (entry.dialog.isNull()) continue;
        // Set before open(), so that a request arriving while the dialog opens is queued instead
        // of shown on top.
        current_ = entry.dialog;
        QDialog* dialog = entry.dialog.data();
        connect(dialog, &QDialog::finished, this,
                [this, dialog, completion = std::move(entry.completion)](int response) {
                    // Cleared before the completion, which may enqueue again. If A ends with B
                    // waiting and its completion enqueues C, that enqueue() opens B, C waits, and
                    // the showNext() below finds B current and does nothing.
                    if (current_ == dialog) current_.clear();
                    // Deferred because the dialog is still emitting its signal.
                    dialog->deleteLater();
                    if (completion) completion(response);
                    showNext();
                });
        dialog->open();
    }
}

AlertDialog* SheetQueue::findAlert(const std::function<bool(const AlertDialog&)>& matches) const {
    auto* shown = dynamic_cast<AlertDialog*>(current_.data());
    if (shown != nullptr && matches(*shown)) return shown;
    for (const auto& entry : waiting_) {
        auto* waiting = dynamic_cast<AlertDialog*>(entry.dialog.data());
        if (waiting != nullptr && matches(*waiting)) return waiting;
    }
    return nullptr;
}

bool SheetQueue::endAttachedAlert(int response) {
    auto* alert = dynamic_cast<AlertDialog*>(current_.data());
    if (alert == nullptr) return false;
    // done() emits finished, so the completion has run and the next sheet has been opened by the
    // time this returns.
    alert->done(response);
    return true;
}

bool SheetQueue::endAlert(const std::string& sheetId, int response) {
    // A null pointer or a dialog that is not an alert fails the cast and does not match.
    auto named = [&sheetId](QDialog* dialog) {
        const auto* alert = dynamic_cast<AlertDialog*>(dialog);
        return alert != nullptr && alert->spec().sheetId == sheetId;
    };
    if (named(current_.data())) {
        current_->done(response);
        return true;
    }
    for (auto entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
        if (!named(entry->dialog.data())) continue;
        // Moved out and erased before its completion runs, because that completion may enqueue and
        // change the deque. The dialog was never opened, so no finished handler is connected and
        // the completion is called here directly.
        Entry taken = std::move(*entry);
        waiting_.erase(entry);
        taken.dialog->deleteLater();
        if (taken.completion) taken.completion(response);
        return true;
    }
    return false;
}

}  // namespace qox::kit
