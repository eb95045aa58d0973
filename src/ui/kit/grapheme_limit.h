#pragma once

#include <QString>

namespace qox::kit {

// Limits count what a reader sees as one character: a flag, a family emoji or a letter with
// its accents is one, however many code units it takes.
int graphemeCount(const QString& text);
// The text cut after `limit` graphemes (whole ones; never half a surrogate pair).
QString leftGraphemes(const QString& text, int limit);

}  // namespace qox::kit
