/*
 * Tests the desktop entry that starts a program at login, a file named after the identifier in the
 * autostart folder below a configuration folder. Each test points an item at its own temporary
 * folder, calls it, and checks the returned results, in several tests together with what is on
 * disk.
 */
#include "platform/login_item.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so searches for expected text then fail.
std::string readEntryFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

class LoginItemTest : public ::testing::Test {
  protected:
    testing::TempDir dir_;
};

TEST_F(LoginItemTest, EnableDisableRoundTrip) {
    XdgLoginItem item({"/opt/qox vpn/bin/QoxVPNLauncher", "--from-login"}, dir_.str(), "QoxVPN");
    const std::string id = "com.qox.vpn.mac.launcher";
    EXPECT_FALSE(item.isEnabled(id));

    ASSERT_TRUE(item.enable(id).ok());
    EXPECT_TRUE(item.isEnabled(id));
    std::string path = dir_.str() + "/autostart/com.qox.vpn.mac.launcher.desktop";
    EXPECT_EQ(item.entryPath(id), path);
    std::string content = readEntryFile(path);
    EXPECT_NE(content.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(content.find("\nName=QoxVPN\n"), std::string::npos) << content;
    // Newlines at both ends make the search match a whole line. The program path contains a space
    // and is quoted; the plain argument is not.
    EXPECT_NE(content.find("\nExec=\"/opt/qox vpn/bin/QoxVPNLauncher\" --from-login\n"),
              std::string::npos)
        << content;

    // Enabling again rewrites the same entry; no temporary files stay behind.
    ASSERT_TRUE(item.enable(id).ok());
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir_.path() / "autostart"), fs::directory_iterator{}),
        1);

    ASSERT_TRUE(item.disable(id).ok());
    EXPECT_FALSE(item.isEnabled(id));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(item.disable(id).ok());  // already gone
}

TEST_F(LoginItemTest, UsesXdgConfigHomeByDefault) {
    ::setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1);
    // Without a folder argument the item falls back on the variable. It is set before construction
    // and unset only after enable(), so the test holds whichever of the two reads it.
    XdgLoginItem item({"/usr/bin/QoxVPNLauncher"});
    ASSERT_TRUE(item.enable("launcher").ok());
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(fs::exists(dir_.path() / "autostart" / "launcher.desktop"));
}

TEST_F(LoginItemTest, ShellCharactersInTheCommandAreQuoted) {
    // Traced through both steps, a dollar sign gets one backslash, which is then doubled to two;
    // the lone backslash in the path becomes two and then four.
    XdgLoginItem item({"/opt/a$b`c\"d\\e/launcher"}, dir_.str());
    ASSERT_TRUE(item.enable("x").ok());
    std::string content = readEntryFile(item.entryPath("x"));
    // Desktop-entry quoting, then string escaping doubles every backslash.
    EXPECT_NE(content.find("Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d\\\\\\\\e/launcher\"\n"),
              std::string::npos)
        << content;
}

TEST_F(LoginItemTest, EntriesSwitchedOffByTheDesktopCountAsDisabled) {
    XdgLoginItem item({"/usr/bin/launcher"}, dir_.str());
    // Both files exist, so isEnabled() has to read the entry and cannot go by its presence alone.
    dir_.write("autostart/hidden.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    dir_.write("autostart/off.desktop",
               "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(item.isEnabled("hidden"));
    EXPECT_FALSE(item.isEnabled("off"));
}

TEST_F(LoginItemTest, RejectsIdentifiersThatAreNotFileNames) {
    XdgLoginItem item({"/usr/bin/launcher"}, dir_.str());
    // Joined to the autostart folder, "../escape" would name escape.desktop one level up, which
    // the check after the loop looks for.
    for (const char* id : {"", "..", "../escape", "a/b"}) {
        EXPECT_FALSE(item.enable(id).ok()) << id;
        EXPECT_FALSE(item.disable(id).ok()) << id;
        EXPECT_FALSE(item.isEnabled(id)) << id;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.desktop"));
    // An empty command leaves nothing to start, so enabling it must fail too.
    EXPECT_FALSE(XdgLoginItem({}, dir_.str()).enable("x").ok());
}

TEST_F(LoginItemTest, UnwritableFolderIsAnError) {
    // A regular file holds the folder's name, which stops even root from creating the entry.
    dir_.write("autostart", "a file, not a folder");
    XdgLoginItem item({"/usr/bin/launcher"}, dir_.str());
    EXPECT_FALSE(item.enable("x").ok());
}

}  // namespace
}  // namespace qox::platform
