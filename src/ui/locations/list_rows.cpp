/*
 * Compares old and new rows index by index and picks the smallest update: none, one row or a full
 * reset.
 */
#include "ui/locations/list_rows.h"

namespace qox::locations {

void applyRows(kit::RowListModel& model, const kit::ListRows& rows) {
    const auto& old = model.rows();
    // An empty new list skips the comparison and goes to setRows, even if the model is already
    // empty.
    if (old.size() == rows.size() && !rows.empty()) {
        int changed = -1;
        int count = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!(old[i] == rows[i])) {
                changed = static_cast<int>(i);
                ++count;
            }
        }
        if (count == 0) return;
        if (count == 1) {
            model.updateRow(changed, rows[static_cast<std::size_t>(changed)]);
            return;
        }
    }
    model.setRows(rows);
}

}  // namespace qox::locations
