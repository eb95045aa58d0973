// Desktop entries as far as starting an application with a file goes: found in the XDG data
// folders, read, and their Exec line turned into a command without a shell.
#include "platform/desktop_entry.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qox::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Builds an entry in memory, so command tests need no file. The fixed path, name and icon are what
// %k, %c and %i expand to in the expected commands.
DesktopEntry entry(const std::string& exec) {
    DesktopEntry made;
    made.path = "/apps/installer.desktop";
    made.name = "Installer";
    made.icon = "installer";
    made.exec = exec;
    return made;
}

TEST(DesktopEntryTest, ExecLinesBecomeCommandsWithTheFile) {
    // The space shows that the path stays one argument, and that it turns into %20 only where a
    // URL is asked for.
    const std::string file = "/home/u/Downloads/qox vpn.deb";
    struct Case {
        const char* exec;
        std::vector<std::string> command;
    };
    // Quotes group words and are removed, and a backslash inside them escapes the next character.
    // %i yields two arguments, --icon and the icon name; %% becomes one percent sign; %d%n expands
    // to nothing and leaves no empty argument behind. As no shell is involved, $0, $HOME, ; and ~
    // stay plain text.
    const Case cases[] = {
        {"installer %f", {"installer", file}},
        {"installer %F --wait", {"installer", file, "--wait"}},
        {"installer %U", {"installer", "file:///home/u/Downloads/qox%20vpn.deb"}},
        {"installer", {"installer", file}},  // no field code: the file is appended
        {"\"/opt/my apps/inst\" --name=%c %k %f",
         {"/opt/my apps/inst", "--name=Installer", "/apps/installer.desktop", file}},
        {"installer %i %f", {"installer", "--icon", "installer", file}},
        {"sh -c \"echo \\\"$0\\\" \\\\ \\$HOME\" %f", {"sh", "-c", "echo \"$0\" \\ $HOME", file}},
        {"installer 100%% %d%n %f", {"installer", "100%", file}},
        {"installer ; rm -rf ~ %f", {"installer", ";", "rm", "-rf", "~", file}},
    };
    for (const auto& c : cases) {
        const auto command = entry(c.exec).commandFor(file);
        ASSERT_TRUE(command.ok()) << c.exec;
        EXPECT_EQ(command.value(), c.command) << c.exec;
    }
    // An empty line, only blanks, a quote that is never closed and an empty program name give an
    // error instead of a command.
    for (const char* broken : {"", "   ", "\"installer %f", "\"\" %f"}) {
        EXPECT_FALSE(entry(broken).commandFor(file).ok()) << broken;
    }
}

TEST(DesktopEntryTest, EntriesAreFoundInTheUsersDataFolderFirstAndRead) {
    TempDir dir;
    ScopedEnv home("XDG_DATA_HOME", dir.file("home").c_str());
    // The first folder is never created, so the search has to pass over it and go on to the next.
    ScopedEnv system("XDG_DATA_DIRS", (dir.file("missing") + ":" + dir.file("system")).c_str());
    std::filesystem::create_directories(dir.file("home/applications"));
    std::filesystem::create_directories(dir.file("system/applications"));
    std::ofstream(dir.file("system/applications/inst.desktop"))
        << "[Desktop Entry]\nType=Application\nExec=system-installer %f\n";
    // Exercises the reader: a comment before the group, \s as an escaped space, and a second group
    // whose Exec must not replace the first one.
    std::ofstream(dir.file("system/applications/other.desktop"))
        << "# comment\n[Desktop Entry]\nName=Other\\sone\nType=Application\nExec=other %u\n"
           "Hidden=true\n[Desktop Action new]\nExec=ignored\n";
    EXPECT_EQ(DesktopEntry::find("inst.desktop"), dir.file("system/applications/inst.desktop"));
    // Written only after the first lookup, so the same id now resolves to the user's copy, which
    // hides the system one.
    std::ofstream(dir.file("home/applications/inst.desktop"))
        << "[Desktop Entry]\nType=Application\nExec=my-installer %f\n";
    EXPECT_EQ(DesktopEntry::find("inst.desktop"), dir.file("home/applications/inst.desktop"));
    // An id has to be a bare file name with its .desktop suffix; ids with folders in them find
    // nothing.
    for (const char* id : {"", "none.desktop", "../home/applications/inst.desktop",
                           "applications/inst.desktop", "inst"}) {
        EXPECT_FALSE(DesktopEntry::find(id)) << id;
    }

    const auto mine = DesktopEntry::load(dir.file("home/applications/inst.desktop"));
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.value().exec, "my-installer %f");
    const auto other = DesktopEntry::load(dir.file("system/applications/other.desktop"));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value().name, "Other one");
    EXPECT_EQ(other.value().exec, "other %u");
    // A hidden entry still loads, and the flag tells the caller about it.
    EXPECT_TRUE(other.value().hidden);

    std::ofstream(dir.file("home/applications/link.desktop"))
        << "[Desktop Entry]\nType=Link\nURL=https://example.test\n";
    std::ofstream(dir.file("home/applications/noexec.desktop"))
        << "[Desktop Entry]\nType=Application\n";
    for (const char* bad : {"home/applications/link.desktop", "home/applications/noexec.desktop",
                            "home/applications/absent.desktop"}) {
        EXPECT_FALSE(DesktopEntry::load(dir.file(bad)).ok()) << bad;
    }
}

}  // namespace
}  // namespace qox::platform
