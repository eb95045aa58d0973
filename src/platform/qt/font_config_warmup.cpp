#include "platform/qt/font_config_warmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace qox::platform {

FontConfigWarmup::FontConfigWarmup() {
    try {
        // FcInit() may run on any thread: the loaded configuration is installed atomically.
        thread_ = std::thread([] { ::FcInit(); });
    } catch (const std::system_error&) {
        // No thread: the first text layout loads the configuration, as without the warm-up.
    }
}

FontConfigWarmup::~FontConfigWarmup() {
    wait();
}

void FontConfigWarmup::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace qox::platform
