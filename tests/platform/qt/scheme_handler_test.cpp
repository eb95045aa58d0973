#include "platform/qt/scheme_handler.h"

#include "qt_test_support.h"
#include "script_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qox::platform {
namespace {

// A desktop in `dir`: the system names another application for the sign-in links; the user's
// choices go to config/mimeapps.list.
MimeApps::Folders desktopIn(const testing::TempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("system/applications"));
    std::ofstream(dir.file("system/applications/browser.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n";
    fs::create_directories(dir.file("etc"));
    std::ofstream(dir.file("etc/mimeapps.list"))
        << "[Default Applications]\nx-scheme-handler/b2bqoxvpn=browser.desktop\n";
    MimeApps::Folders folders;
    folders.configHome = dir.file("config");
    folders.configDirs = {dir.file("etc")};
    folders.dataHome = dir.file("data");
    folders.dataDirs = {dir.file("system")};
    return folders;
}

// A stand-in for xdg-mime whose `default` takes `delay` before it records the entry in the
// user's mimeapps.list, as the real one may; `query` never answers, so only the files can.
std::string slowXdgMime(const testing::TempDir& dir, const std::string& delay) {
    const std::string path = dir.file("xdg-mime");
    qox::testing::writeScript(
        path,
        "case \"$1\" in\n"
        "  default) sleep " +
            delay + "; mkdir -p '" + dir.file("config") +
            "'; printf '[Default Applications]\\n%s=%s\\n' \"$3\" \"$2\" > '" +
            dir.file("config/mimeapps.list") +
            "' ;;\n"
            "  query) exit 1 ;;\n"
            "esac");
    return path;
}

SchemeHandler::Options options(const testing::TempDir& dir) {
    SchemeHandler::Options options;
    options.scheme = "b2bqoxvpn";
    options.entryName = "QoxVPN.desktop";
    options.executable = "/opt/QoxVPN/QoxVPN";
    options.applicationsDir = dir.file("data/applications");
    options.folders = desktopIn(dir);
    return options;
}

// A sign-in right after the start asks only once the start's registration has ended.
TEST(SchemeHandlerTest, AQueryWaitsForTheRegistrationUnderWay) {
    testing::application();
    testing::TempDir dir;
    auto settings = options(dir);
    settings.program = slowXdgMime(dir, "0.5");
    SchemeHandler handler(settings);
    EXPECT_FALSE(handler.isDefault());

    ASSERT_TRUE(handler.registerForUser().ok());
    EXPECT_TRUE(handler.isDefault());
    EXPECT_TRUE(std::filesystem::exists(dir.file("data/applications/QoxVPN.desktop")));
}

// What the desktop's files say decides, however long `xdg-mime query` would take: here it never
// answers at all. The system's default gives way to the user's, and the user's removal of our
// entry gives the links back to the system's choice.
TEST(SchemeHandlerTest, TheAnswerComesFromTheDesktopsFiles) {
    testing::application();
    testing::TempDir dir;
    auto settings = options(dir);
    settings.program = slowXdgMime(dir, "0");
    SchemeHandler handler(settings);
    ASSERT_TRUE(handler.registerForUser().ok());
    EXPECT_TRUE(handler.isDefault());

    std::ofstream(dir.file("config/mimeapps.list"))
        << "[Removed Associations]\nx-scheme-handler/b2bqoxvpn=QoxVPN.desktop;\n";
    EXPECT_FALSE(handler.isDefault());
    std::filesystem::remove(dir.file("config/mimeapps.list"));
    std::filesystem::remove(dir.file("etc/mimeapps.list"));
    EXPECT_TRUE(handler.isDefault()) << "our entry names the links' type";
}

}  // namespace
}  // namespace qox::platform
