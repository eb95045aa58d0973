#include "ui/account/setup_devices.h"

#include <array>

namespace qox::ui::account {

std::optional<std::string> setupDevicePath(int tag) {
    static const std::array<const char*, 6> paths = {"/windows",    "/android", "/ios",
                                                     "/android-tv", "/chrome",  "/firefox"};
    if (tag < 0 || tag >= static_cast<int>(paths.size())) return std::nullopt;
    return std::string(paths[static_cast<std::size_t>(tag)]);
}

}  // namespace qox::ui::account
