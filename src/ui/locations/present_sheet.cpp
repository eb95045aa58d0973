/*
 * Leaves the sheet to the screen's queue if there is one, and otherwise opens it at once, deleting
 * itself on close.
 */
#include "ui/locations/present_sheet.h"

#include "ui/kit/base_view_controller.h"
#include "ui/kit/sheet_queue.h"

#include <QDialog>

namespace qox::locations {

void presentSheet(kit::BaseViewController& screen, QDialog* sheet) {
    if (auto* queue = screen.sheetQueue()) {
        queue->enqueue(sheet, [](int) {});
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

}  // namespace qox::locations
