#pragma once

#include <string>

class QLineEdit;

namespace qox::locations {

// Makes `field` show `text`, what the search reads. A state drops a cleaned text equal to the
// last one, so after each edit the field is brought in line here rather than by that change
// alone. The caret keeps its distance from the end, so junk typed mid-text leaves it in place.
void showSearchText(QLineEdit* field, const std::string& text);

}  // namespace qox::locations
