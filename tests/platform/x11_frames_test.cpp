#include "platform/x11_frames.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qox::platform {
namespace {

constexpr const char* kVariable = "QT_XCB_NO_MITSHM";

std::optional<std::string> variable() {
    const char* value = std::getenv(kVariable);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Each case starts with the user's choice in the environment; the environment comes back after.
class X11FramesTest : public ::testing::TestWithParam<std::optional<std::string>> {
  private:
    testing::ScopedEnv choice_{kVariable, GetParam() ? GetParam()->c_str() : nullptr};
};

// Qt sees the variable set while it starts; afterwards the environment is as it came, whether
// the user had set it (to any value) or not.
TEST_P(X11FramesTest, QtSeesSocketFramesAndTheEnvironmentComesBackAsItWas) {
    X11FramesOverSocket frames;
    EXPECT_TRUE(variable().has_value());
    if (GetParam()) {
        EXPECT_EQ(variable(), GetParam());
    }
    frames.release();
    EXPECT_EQ(variable(), GetParam());
    frames.release();
    EXPECT_EQ(variable(), GetParam());
}

TEST_P(X11FramesTest, GoingAwayReleasesToo) {
    { X11FramesOverSocket frames; }
    EXPECT_EQ(variable(), GetParam());
}

int sendRoom(int fd) {
    int room = 0;
    socklen_t length = sizeof room;
    return ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, &length) == 0 ? room : -1;
}

// The connection to the server holds more than the default (the kernel may cap the request, but
// never below what a socket starts with); a connection that is not there is left alone.
TEST(X11FramesRoomTest, TheConnectionHoldsMoreThanTheDefault) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int before = sendRoom(pair[0]);
    ASSERT_GT(before, 0);
    EXPECT_TRUE(X11FramesOverSocket::makeRoomForFrames(pair[0]));
    EXPECT_GT(sendRoom(pair[0]), before);
    ::close(pair[0]);
    ::close(pair[1]);

    EXPECT_FALSE(X11FramesOverSocket::makeRoomForFrames(-1));
    EXPECT_FALSE(X11FramesOverSocket::makeRoomForFrames(pair[0]));  // closed
}

INSTANTIATE_TEST_SUITE_P(UserChoice, X11FramesTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>("1"),
                                           std::optional<std::string>("0")));

}  // namespace
}  // namespace qox::platform
