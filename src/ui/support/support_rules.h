#pragma once

#include "core/app_query_items.h"

#include <any>
#include <optional>
#include <string>
#include <string_view>

namespace qox::support {

// A message counts once it has more than white space and line breaks (Unicode's, the
// ideographic space included) and characters that show nothing (zero-width, format, control).
bool isBlankMessage(std::string_view text);
// The submit button's enabled state for a bound value: true only for a text that is not blank.
bool supportButtonEnabled(const std::any& value);

// The help centre's entries, by the tag of the control that opens them.
enum class HelpEntry { SupportTicket = 0, ReportBug = 1, Faq = 2, SupportCentre = 3, LiveChat = 4 };
std::optional<HelpEntry> helpEntryFromTag(int tag);

// A help page's address: the base with the app's items after its own, then "mode" for the
// appearance last (so the FAQ's base "mode=light" stays first). None when the base does not parse.
std::optional<std::string> helpAddress(std::string_view base, const core::AppQueryItems& items,
                                       bool dark);

}  // namespace qox::support
