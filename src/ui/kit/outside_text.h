#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qox::kit {

// Text from outside (location names from the catalogue, titles and messages from the provider,
// account names, announced versions) placed on our screens. UTF-8 in, UTF-8 out.

// The text inside a first-strong isolate (U+2068 … U+2069): a right-to-left or override mark
// in it cannot reorder the words around it. Isolates it opens are closed, and a closing mark
// of its own that would end ours early is dropped. Text that holds nothing able to reorder a
// left-to-right line (right-to-left letters, Arabic digits, direction marks) comes back as it
// is.
std::string isolated(std::string_view outside);

// A code from outside (a ticket number) without its bidirectional controls (LRM, RLM, ALM,
// embeddings, overrides, isolates): a code reads in the order it is written, and such a mark
// inside it would show its characters in another (a number shown as "125634" for "123456").
std::string withoutBidiControls(std::string_view code);

// "<name>, <code>" of a city, each part isolated.
std::string locationTitle(std::string_view name, std::string_view code);

// Enough for any line a view shows; the view elides the rest to its width.
inline constexpr std::size_t kBoundedLength = 500;
// Far more than any version number has; where a view cannot elide (a wrapped line cannot break
// inside one), a version is cut here.
inline constexpr std::size_t kVersionLength = 64;
// At most `limit` code points, ending in "…" when cut (never inside a UTF-8 sequence): a label
// never lays out megabytes it could not show.
std::string bounded(std::string_view outside, std::size_t limit = kBoundedLength);

}  // namespace qox::kit
