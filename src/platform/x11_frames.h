#pragma once

namespace qox::platform {

// Qt's X11 platform hands each frame to the X server through shared memory, and then waits for
// the server to answer before it draws the next one: four wake-ups of this process a frame of
// an animation. Over the server's socket a frame costs one. While an instance lives, Qt as it
// starts sends frames over the socket, unless the user chose otherwise (QT_XCB_NO_MITSHM set);
// `release()`, once Qt has started, takes the choice out of the environment again, so the
// programs this process starts (the browser) get the environment as it came.
class X11FramesOverSocket {
  public:
    X11FramesOverSocket();
    ~X11FramesOverSocket();
    X11FramesOverSocket(const X11FramesOverSocket&) = delete;
    X11FramesOverSocket& operator=(const X11FramesOverSocket&) = delete;

    void release();

    // A frame of an animation is tens of kilobytes; with the socket's default send buffer the
    // next frame often finds the last one still unread by the server, and the write waits: an
    // extra wake-up for a third of the frames. Room for a few frames lets each write go at
    // once. `connectionFd` is the X server connection's socket; false when it cannot be widened.
    static bool makeRoomForFrames(int connectionFd);

  private:
    bool chosenHere_ = false;
};

}  // namespace qox::platform
