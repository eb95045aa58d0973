#include "platform/x11_frames.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(UserChoice, X11FramesTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>("1"),
                                           std::optional<std::string>("0")));

}  // namespace
}  // namespace qox::platform
