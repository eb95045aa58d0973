#include "platform/x11_frames.h"

#include <sys/socket.h>

#include <cstdlib>

namespace qox::platform {

namespace {
// Qt reads only whether the variable is set, not its value.
constexpr const char* kNoSharedMemory = "QT_XCB_NO_MITSHM";
// The kernel caps it at net.core.wmem_max (208 KiB by default, then doubled): still twice the
// default room, which the wave's frames were measured to need.
constexpr int kFramesRoom = 1 << 20;
}  // namespace

X11FramesOverSocket::X11FramesOverSocket() {
    if (std::getenv(kNoSharedMemory) != nullptr) return;
    chosenHere_ = ::setenv(kNoSharedMemory, "1", 0) == 0;
}

X11FramesOverSocket::~X11FramesOverSocket() {
    release();
}

bool X11FramesOverSocket::makeRoomForFrames(int connectionFd) {
    if (connectionFd < 0) return false;
    return ::setsockopt(connectionFd, SOL_SOCKET, SO_SNDBUF, &kFramesRoom, sizeof kFramesRoom) == 0;
}

void X11FramesOverSocket::release() {
    if (!chosenHere_) return;
    ::unsetenv(kNoSharedMemory);
    chosenHere_ = false;
}

}  // namespace qox::platform
