#pragma once

class QDialog;

namespace qox::kit {
class BaseViewController;
}  // namespace qox::kit

namespace qox::locations {

// Opens `sheet` (made with the screen's window as parent) over that window, after the sheets
// already waiting there; the sheet is deleted once it closed.
void presentSheet(kit::BaseViewController& screen, QDialog* sheet);

}  // namespace qox::locations
