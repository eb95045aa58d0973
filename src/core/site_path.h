#pragma once

#include <string_view>

namespace qox::core {

// A path on the site itself: "/" then no second "/", no scheme before the first segment ends,
// no backslash, blank or control character, no encoded slash or backslash. Anything else
// could send a redirect elsewhere.
bool isSitePath(std::string_view text);

}  // namespace qox::core
