/*
 * Rewrites a search field only when its text differs, then puts the caret back.
 */
#include "ui/locations/search_field_text.h"

#include <QLineEdit>

#include <algorithm>

namespace qox::locations {

void showSearchText(QLineEdit* field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (field->text() == shown) return;
    // Must be read before setText, which moves the caret: "ab1|cd" shown as "abcd" gives 4 - 2 =
    // 2.
    const auto fromEnd = field->text().size() - field->cursorPosition();
    field->setText(shown);
    field->setCursorPosition(
        static_cast<int>(std::clamp<qsizetype>(shown.size() - fromEnd, 0, shown.size())));
}

}  // namespace qox::locations
