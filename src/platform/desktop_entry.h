#pragma once

#include "platform/error.h"

#include <optional>
#include <string>
#include <vector>

namespace qox::platform {

// "file://" and the path with every byte but the unreserved ones and "/" percent-escaped.
std::string fileUrl(const std::string& path);

// An application's desktop entry, as far as starting it with a file goes.
struct DesktopEntry {
    std::string path;  // the .desktop file
    std::string name;
    std::string icon;
    std::string exec;
    bool hidden = false;  // Hidden=true: the entry is deleted for this user

    // The [Desktop Entry] group of the file; an error when it cannot be read, is not an
    // application or has no Exec line.
    static Result<DesktopEntry> load(const std::string& path);
    // The file of a desktop-file id ("org.example.App.desktop") in the XDG data folders, the
    // user's first; none for an id that is not a plain name or is found nowhere.
    static std::optional<std::string> find(const std::string& id);
    // The program and its arguments that open `file`: the Exec line's quoting undone and its
    // field codes filled (%f/%F the path, %u/%U its file URL; appended when the line names
    // none). An error for a line that does not parse. Never passed through a shell.
    Result<std::vector<std::string>> commandFor(const std::string& file) const;
};

}  // namespace qox::platform
