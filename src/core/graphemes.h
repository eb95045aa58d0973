#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qox::core {

// Characters as a reader sees them (extended grapheme clusters): a flag, a family emoji or a
// letter with its accents counts once. UTF-8 in and out; invalid bytes are replaced.
std::size_t graphemeCount(std::string_view text);
// The first `limit` graphemes of `text`, never half of one.
std::string firstGraphemes(std::string_view text, std::size_t limit);

}  // namespace qox::core
