/*
 * Decides which window an alert belongs to and shows it there, either as an application-modal
 * dialog that blocks the caller or as a sheet in that window's queue. present() picks the window,
 * drops a sheet that repeats one already queued, and leaves the order of the rest to the
 * SheetQueue. The dismiss methods end sheets on the first window with the aborted response.
 */
#include "ui/kit/widget_alert_presenter.h"

#include "platform/log.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/sheet_queue.h"

#include <QApplication>

namespace qox::kit {

WidgetAlertPresenter::WidgetAlertPresenter(WindowRegistry& windows,
                                           std::shared_ptr<const core::Localizer> localizer)
    : windows_(windows), localizer_(std::move(localizer)) {}

// For an application-modal alert the window is just the dialog's parent, so null is acceptable
// there; for the other targets null means the alert cannot be shown.
QWidget* WidgetAlertPresenter::windowFor(const AlertSpec& spec) const {
    switch (spec.target) {
        case AlertTarget::FirstWindow:
        case AlertTarget::ApplicationModal:
            return windows_.firstWindow();
        case AlertTarget::ActiveWindow:
            return windows_.presentingWindow();
        case AlertTarget::GivenWindow: {
            // Only a widget that still exists (the caller's pointer may be stale), and then
            // the window it sits in.
            const auto* wanted = static_cast<const QWidget*>(spec.window);
            // Only addresses are compared, so a stale pointer is never dereferenced; a null one
            // matches no widget.
            for (QWidget* widget : QApplication::allWidgets()) {
                if (widget == wanted) return widget->window();
            }
            return nullptr;
        }
    }
    return nullptr;
}

bool WidgetAlertPresenter::canPresent(const AlertSpec& spec) const {
    return spec.target == AlertTarget::ApplicationModal || windowFor(spec) != nullptr;
}

void WidgetAlertPresenter::present(AlertSpec spec, Completion completion) {
    const core::Localizer& localizer = localizer_ ? *localizer_ : *core::Localizer::shared();
    QWidget* window = windowFor(spec);
    if (spec.target == AlertTarget::ApplicationModal) {
        AlertDialog dialog(spec, localizer, window);
        dialog.setWindowModality(Qt::ApplicationModal);
        // exec() runs a nested event loop until the alert is answered, so the completion is called
        // before present() returns and other events are handled meanwhile.
        const int response = dialog.exec();
        if (completion) completion(response);
        return;
    }
    if (window == nullptr) {
        platform::Log::line("Alert", "no window to show \"" + spec.message.value + "\"");
        // The completion is dropped uncalled here, as it is for a repeated alert below. A caller
        // that depends on an answer can ask canPresent() first.
        return;
    }
    SheetQueue* queue = SheetQueue::of(window);
    if (AlertDialog* same = queue->findAlert(
            [&spec](const AlertDialog& asked) { return asked.spec().sameKindAs(spec); })) {
        // Asked again (a menu item chosen twice): the one already asked is the answer.
        platform::Log::line("Alert", "\"" + spec.message.value + "\" is already asked");
        // Only the sheet now showing takes the keyboard; one still waiting its turn must not draw
        // the focus away from it.
        if (same == queue->current()) same->takeKeyboard();
        return;
    }
    if (!window->isVisible()) window->show();
    // Made on the heap because a sheet outlives this call: present() returns before it is
    // answered.
    auto* dialog = new AlertDialog(spec, localizer, window);
    queue->enqueue(dialog, std::move(completion));
}

void WidgetAlertPresenter::dismissAttachedSheet() {
    QWidget* window = windows_.firstWindow();
    if (window == nullptr) return;
    // Only the first window's queue is touched; sheets on other windows stay.
    SheetQueue::of(window)->endAttachedAlert(AlertSpec::kAborted);
}

void WidgetAlertPresenter::dismissSheet(const std::string& sheetId) {
    QWidget* window = windows_.firstWindow();
    // An empty id names no sheet, so nothing is ended.
    if (window == nullptr || sheetId.empty()) return;
    SheetQueue::of(window)->endAlert(sheetId, AlertSpec::kAborted);
}

}  // namespace qox::kit
