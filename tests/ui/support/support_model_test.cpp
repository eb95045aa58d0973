/*
 * Two tables of strings pin how a system version becomes three numbers, first from os-release text
 * alone, then from that text with a point release and a kernel release. Because the inputs are
 * passed in, only the last check depends on the machine that runs it.
 */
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
    // Missing parts become zeros and a fourth part is dropped. Digits before letters count, so
    // 39beta gives 39.0.0.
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

TEST(OsVersionTest, TheRunningSystemsPointReleaseOrKernel) {
    struct Case {
        std::string osRelease;
        std::string pointRelease;
        std::string kernel;
        std::string version;
    };
    const std::string debian = "NAME=\"Debian\"\nVERSION_ID=\"12\"\n";
    // The point release is taken when it refines the same major, as 12.11 does 12; 11.9 against 12
    // is ignored. The kernel speaks when os-release gives no number.
    const std::vector<Case> cases = {
        {debian, "12.11\n", "6.1.0-37-amd64", "12.11.0"},
        {debian, "12.4.1\n", "6.1.0", "12.4.1"},
        {debian, "", "6.1.0", "12.0.0"},
        {debian, "trixie/sid\n", "6.1.0", "12.0.0"},
        {debian, "11.9\n", "6.1.0", "12.0.0"},
        {"VERSION_ID=22.04\n", "bookworm/sid\n", "6.5.0-14-generic", "22.04.0"},
        {"VERSION_ID=24.04\n", "24\n", "6.8.0", "24.04.0"},
        {"NAME=Arch\n", "", "6.18.44-arch1-1", "6.18.44"},
        {"VERSION_ID=\"rolling\"\n", "", "6.9", "6.9.0"},
        {"", "", "", "0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osVersion(c.osRelease, c.pointRelease, c.kernel), c.version)
            << c.osRelease << " / " << c.pointRelease << " / " << c.kernel;
    // The running system gives three numbers, never the placeholder.
    EXPECT_NE(systemOsVersion(), "0.0.0");
}

}  // namespace
}  // namespace qox::support
