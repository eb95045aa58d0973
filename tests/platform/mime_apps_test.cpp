/*
 * Tests which application is the default for a URL scheme by laying out, for each case, the
 * configuration and data folders of a user and a system. Small helpers make the text of entries
 * and lists, and a table pairs a set of files with the expected entry. One loop writes the files,
 * points MimeApps at them and compares the answer of defaultFor().
 */
#include "platform/mime_apps.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace qox::platform {
namespace {

constexpr const char* kType = "x-scheme-handler/b2bqoxvpn";

// Entries of the user's and the system's applications folders.
constexpr const char* kOurs = "data/applications/QoxVPN.desktop";
// Lies in the second of the two system data folders. The first, usr/local/share, is not created in
// these cases, so an absent folder must not stop the search.
constexpr const char* kOther = "usr/share/applications/other.desktop";
// Without extra the entry is installed but names no type, so it can be chosen only through a list
// or a cache.
std::string desktopEntryText(const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=app %u\n" + extra;
}
// The type stands second in MimeType, so the whole list has to be searched and not just its first
// item.
std::string handlingEntry() {
    return desktopEntryText(std::string("MimeType=text/plain;") + kType + ";\n");
}
// Makes one group with one line for kType. Identifiers are separated by semicolons, and the cases
// pass them with and without a closing one.
std::string mimeList(const std::string& group, const std::string& ids) {
    return "[" + group + "]\n" + kType + "=" + ids + "\n";
}

TEST(MimeAppsTest, TheDefaultIsWhatTheListsAndEntriesSayInTheirOrder) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    // A removal in the user's list cancels a default from the system's folder, so other.desktop
    // wins through its own MimeType line; where no other entry exists, the answer is none. In the
    // cache case the entry itself names no type, so the answer has to come from mimeinfo.cache.
    const struct {
        const char* name;
        Files files;
        // Desktop names that put their own list ahead of the plain one: with openbox,
        // openbox-mimeapps.list decides before mimeapps.list, and gnome-mimeapps.list is left
        // unread.
        std::vector<std::string> desktops;
        const char* expected;  // "" for none
    } cases[] = {
        {"the user's default",
         {{kOurs, handlingEntry()},
          {kOther, handlingEntry()},
          {"config/mimeapps.list", mimeList("Default Applications", "QoxVPN.desktop;")}},
         {},
         "QoxVPN.desktop"},
        {"another application's default",
         {{kOurs, handlingEntry()},
          {kOther, desktopEntryText()},
          {"config/mimeapps.list", mimeList("Default Applications", "other.desktop")}},
         {},
         "other.desktop"},
        {"a default no longer installed gives way to the next",
         {{kOurs, desktopEntryText()},
          {"config/mimeapps.list",
           mimeList("Default Applications", "gone.desktop;QoxVPN.desktop;")}},
         {},
         "QoxVPN.desktop"},
        {"the desktop's own list comes first",
         {{kOurs, handlingEntry()},
          {kOther, desktopEntryText()},
          {"config/openbox-mimeapps.list", mimeList("Default Applications", "other.desktop")},
          {"config/mimeapps.list", mimeList("Default Applications", "QoxVPN.desktop")}},
         {"openbox"},
         "other.desktop"},
        {"another desktop's list is not read",
         {{kOurs, handlingEntry()},
          {kOther, desktopEntryText()},
          {"config/gnome-mimeapps.list", mimeList("Default Applications", "other.desktop")},
          {"config/mimeapps.list", mimeList("Default Applications", "QoxVPN.desktop")}},
         {"openbox"},
         "QoxVPN.desktop"},
        {"the user's list before the system's",
         {{kOurs, desktopEntryText()},
          {kOther, desktopEntryText()},
          {"etc/xdg/mimeapps.list", mimeList("Default Applications", "other.desktop")},
          {"config/mimeapps.list", mimeList("Default Applications", "QoxVPN.desktop")}},
         {},
         "QoxVPN.desktop"},
        {"a system default the user removed",
         {{kOurs, handlingEntry()},
          {kOther, handlingEntry()},
          {"usr/share/applications/mimeapps.list",
           mimeList("Default Applications", "QoxVPN.desktop")},
          {"config/mimeapps.list", mimeList("Removed Associations", "QoxVPN.desktop")}},
         {},
         "other.desktop"},
        {"a removed association and nothing else",
         {{kOurs, handlingEntry()},
          {"config/mimeapps.list", mimeList("Removed Associations", "QoxVPN.desktop")}},
         {},
         ""},
        {"no default: the entry that names the type",
         {{kOurs, handlingEntry()}, {kOther, desktopEntryText()}},
         {},
         "QoxVPN.desktop"},
        {"an added association before the entries",
         {{kOurs, handlingEntry()},
          {kOther, desktopEntryText()},
          {"config/mimeapps.list", mimeList("Added Associations", "other.desktop")}},
         {},
         "other.desktop"},
        {"a folder's mimeinfo.cache stands for its entries",
         {{kOther, desktopEntryText()},
          {"usr/share/applications/mimeinfo.cache", mimeList("MIME Cache", "other.desktop;")}},
         {},
         "other.desktop"},
        {"a hidden entry is not installed",
         {{kOurs, handlingEntry() + "Hidden=true\n"},
          {"config/mimeapps.list", mimeList("Default Applications", "QoxVPN.desktop")}},
         {},
         ""},
        {"nothing names the type",
         {{kOurs, desktopEntryText()}, {kOther, desktopEntryText()}},
         {},
         ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new directory for each case keeps the lists of one from deciding the next.
        testing::TempDir dir;
        for (const auto& [path, text] : test.files) {
            // Opening a stream does not create missing folders, so the parents are made first.
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(path)).parent_path());
            std::ofstream(dir.file(path)) << text;
        }
        // The folders are given explicitly, so that the answer depends on the files of the case
        // and not on the lists of the account that runs the test.
        MimeApps::Folders folders;
        folders.configHome = dir.file("config");
        folders.configDirs = {dir.file("etc/xdg")};
        folders.dataHome = dir.file("data");
        folders.dataDirs = {dir.file("usr/local/share"), dir.file("usr/share")};
        folders.desktops = test.desktops;
        const auto found = MimeApps(folders).defaultFor(kType);
        // No default becomes an empty string here, which is how the table writes it.
        EXPECT_EQ(found.value_or(""), test.expected);
    }
}

}  // namespace
}  // namespace qox::platform
