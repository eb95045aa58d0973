#include "ui/support/os_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qox::support {
namespace {

TEST(OsVersionTest, VersionIdAsThreeParts) {
    struct Case {
        std::string osRelease;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"VERSION_ID=22.04\n", "22.04.0"},
        {"ID=x\nVERSION_ID='1.2.3.4'\r\n", "1.2.3"},
        {"VERSION_ID=\"rolling\"\n", "0.0.0"},
        {"VERSION_ID=\"39beta\"\n", "39.0.0"},
        {"NAME=Arch\n", "0.0.0"},
        {"", "0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osVersionFromOsRelease(c.osRelease), c.version) << c.osRelease;
}

}  // namespace
}  // namespace qox::support
