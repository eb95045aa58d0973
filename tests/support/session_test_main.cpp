// Runs tests without Qt in a desktop session of the process's own: for programs that start the
// real executables, which claim their names on the session bus.
#include "private_session.h"

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv) {
    std::optional<qox::testing::PrivateSession> session;
    if (qox::testing::PrivateSession::wanted(argc, argv)) session.emplace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
