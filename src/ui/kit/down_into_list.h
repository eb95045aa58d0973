#pragma once

class QAbstractItemView;
class QWidget;

namespace qox::kit {

// Down in a search field goes on into the list it filters: the list takes the keyboard on its
// first row that can be chosen, so Return takes it from there. Lasts as long as the field.
void enterListOnDown(QWidget* field, QAbstractItemView* list);

}  // namespace qox::kit
