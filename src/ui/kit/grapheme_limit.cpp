/*
 * Counts and cuts text at the grapheme boundaries Qt's finder reports, so both functions agree on
 * what one character is.
 */
#include "ui/kit/grapheme_limit.h"

#include <QTextBoundaryFinder>

namespace qox::kit {

int graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString leftGraphemes(const QString& text, int limit) {
    if (limit <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int position = 0;
    for (int count = 0; count < limit; ++count) {
        const auto next = finder.toNextBoundary();
        if (next == -1) return text;
        position = static_cast<int>(next);
    }
    // The position counts UTF-16 units: an "e" with a combining accent, then "x", is cut at 2 for
    // a limit of 1.
    return text.left(position);
}

}  // namespace qox::kit
