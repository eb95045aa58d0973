#include "platform/qt/scheme_handler.h"

#include "qt_test_support.h"
#include "script_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace qox::platform {
namespace {

// A stand-in for xdg-mime whose `default` takes `delay` before it records the entry, as the
// real one may; `query` prints what was recorded.
std::string slowXdgMime(const testing::TempDir& dir, const std::string& delay) {
    const std::string path = dir.file("xdg-mime");
    const std::string record = dir.file("default");
    qox::testing::writeScript(path,
                              "case \"$1\" in\n"
                              "  default) sleep " +
                                  delay + "; echo \"$2\" > '" + record +
                                  "' ;;\n"
                                  "  query) cat '" +
                                  record +
                                  "' 2>/dev/null ;;\n"
                                  "esac");
    return path;
}

// A sign-in right after the start asks only once the start's registration has ended.
TEST(SchemeHandlerTest, AQueryWaitsForTheRegistrationUnderWay) {
    testing::application();
    testing::TempDir dir;
    SchemeHandler::Options options;
    options.scheme = "b2bqoxvpn";
    options.entryName = "QoxVPN.desktop";
    options.executable = "/opt/QoxVPN/QoxVPN";
    options.applicationsDir = dir.file("applications");
    options.program = slowXdgMime(dir, "0.5");
    SchemeHandler handler(options);
    EXPECT_FALSE(handler.isDefault());

    ASSERT_TRUE(handler.registerForUser().ok());
    EXPECT_TRUE(handler.isDefault());
    EXPECT_TRUE(std::filesystem::exists(dir.file("applications/QoxVPN.desktop")));
}

}  // namespace
}  // namespace qox::platform
