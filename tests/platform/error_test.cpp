#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace qox {
namespace {

using nlohmann::json;

// An error's details behave as a JSON value of its own: a copy written to leaves the original.
TEST(ErrorInfoTest, CopiesAreIndependentValues) {
    Error original{"Domain", 1, "text"};
    EXPECT_EQ(original.userInfo.json(), json::object());
    EXPECT_EQ(original.userInfo.find("path"), nullptr);

    original.userInfo["path"] = "/a";
    Error copy = original;
    copy.userInfo["path"] = "/b";
    copy.userInfo["code"] = 7;
    EXPECT_EQ(original.userInfo.json(), json({{"path", "/a"}}));
    EXPECT_EQ(copy.userInfo.json(), json({{"path", "/b"}, {"code", 7}}));
    ASSERT_NE(copy.userInfo.find("code"), nullptr);
    EXPECT_EQ(*copy.userInfo.find("code"), 7);

    const Error given{"Domain", 2, "text", json::array({1, 2})};
    EXPECT_EQ(given.userInfo.find("0"), nullptr);  // not an object: no detail by name
    EXPECT_EQ(given.userInfo.json(), json::array({1, 2}));
}

}  // namespace
}  // namespace qox
