#pragma once

#include "ui/kit/list_row.h"
#include "ui/kit/row_list_model.h"

namespace qox::locations {

// Hands a list its new rows: a change of one row (a star) redraws that row only, anything
// else resets the list.
void applyRows(kit::RowListModel& model, const kit::ListRows& rows);

}  // namespace qox::locations
