#pragma once

#include <optional>
#include <string>

namespace qox::ui::account {

// The set-up page of each platform button, by the button's tag; none for another tag.
std::optional<std::string> setupDevicePath(int tag);

}  // namespace qox::ui::account
