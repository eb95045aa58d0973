#include "platform/x11_frames.h"

#include <cstdlib>

namespace qox::platform {

namespace {
// Qt reads only whether the variable is set, not its value.
constexpr const char* kNoSharedMemory = "QT_XCB_NO_MITSHM";
}  // namespace

X11FramesOverSocket::X11FramesOverSocket() {
    if (std::getenv(kNoSharedMemory) != nullptr) return;
    chosenHere_ = ::setenv(kNoSharedMemory, "1", 0) == 0;
}

X11FramesOverSocket::~X11FramesOverSocket() {
    release();
}

void X11FramesOverSocket::release() {
    if (!chosenHere_) return;
    ::unsetenv(kNoSharedMemory);
    chosenHere_ = false;
}

}  // namespace qox::platform
