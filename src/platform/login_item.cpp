/*
 * Switches starting a program at login on and off through a desktop entry in the autostart folder
 * of the configuration home. The entry file is the only state: enable writes it, disable removes
 * it and isEnabled reads it anew each time, so changes made by other programs are seen. All three
 * check the identifier first, since it becomes the file name. Errors carry code 1 for a bad
 * identifier, 2 for a missing program, 3 for a failed write and 4 for a failed removal.
 */
#include "platform/login_item.h"

#include "platform/xdg_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace qox::platform {
namespace {

// A slash would lead the path into another folder, and a NUL would cut it short in the system
// calls.
bool isPlainName(const std::string& identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string::npos &&
           identifier.find('\0') == std::string::npos && identifier.find('\n') == std::string::npos;
}

// Quoting of one Exec argument by the desktop-entry rules.
std::string quoteExecArgument(const std::string& argument) {
    // An empty argument needs quotes as well, or it would vanish from the command line.
    bool plain = !argument.empty() &&
                 argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
    if (plain) {
        return argument;
    }
    std::string out = "\"";
    for (char c : argument) {
        // These four keep a special meaning even inside double quotes, so each gets a backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        if (c == '%') {
            out += '%';  // a literal percent sign is doubled
        }
        out += c;
    }
    out += '"';
    return out;
}

// Escapes for the string value type of desktop entries.
std::string escapeValue(const std::string& value) {
    // A raw line break in a value would end it and begin a new line of the entry.
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old entry or the whole new one. Both lie in one folder because rename cannot cross
// file systems.
Status writeAtomically(const std::string& path, const std::string& content) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return Error{std::string(XdgLoginItem::kErrorDomain), 3,
                     "Cannot write " + path + ": " + std::strerror(errno)};
    }
    ::fchmod(fd, 0644);  // mkstemp creates 0600; autostart entries are ordinary 0644 files
    std::size_t written = 0;
    while (written < content.size()) {
        // A write may take only part of the data, so the loop continues from what was written; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The content is flushed to disk before the rename, so that a crash does not leave the final
    // name on an incomplete file.
    bool ok = written == content.size() && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is closed even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept because unlink may overwrite errno before the message is built.
        int code = errno;
        ::unlink(temporary.c_str());
        return Error{std::string(XdgLoginItem::kErrorDomain), 3,
                     "Cannot write " + path + ": " + std::strerror(code)};
    }
    return success();
}

}  // namespace

XdgLoginItem::XdgLoginItem(std::vector<std::string> command, std::string configHome,
                           std::string name)
    : command_(std::move(command)), configHome_(std::move(configHome)), name_(std::move(name)) {}

std::string XdgLoginItem::entryPath(const std::string& identifier) const {
    std::string base = configHome_.empty() ? xdgConfigHome() : configHome_;
    return base + "/autostart/" + identifier + ".desktop";
}

Status XdgLoginItem::enable(const std::string& identifier) {
    const std::string domain(kErrorDomain);
    if (!isPlainName(identifier)) {
        return Error{domain, 1, "Invalid login item identifier \"" + identifier + "\""};
    }
    if (command_.empty() || command_.front().empty()) {
        return Error{domain, 2, "No program is set for the login item " + identifier};
    }
    std::string path = entryPath(identifier);
    std::string folder = path.substr(0, path.rfind('/'));
    if (!makeDirectories(folder, 0700)) {
        return Error{domain, 3, "Cannot create " + folder};
    }
    std::string exec;
    for (const auto& argument : command_) {
        // An empty exec marks the first argument reliably, since quoting never yields an empty
        // string.
        exec += (exec.empty() ? "" : " ") + quoteExecArgument(argument);
    }
    // Exec is escaped twice, first as an argument and then as a value. The argument a$b is quoted
    // as "a\$b" and stands in the file as "a\\$b"; a reader undoes the two layers in reverse.
    std::string content = "[Desktop Entry]\nType=Application\nName=" +
                          escapeValue(name_.empty() ? identifier : name_) +
                          "\nExec=" + escapeValue(exec) +
                          "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    return writeAtomically(path, content);
}

Status XdgLoginItem::disable(const std::string& identifier) {
    if (!isPlainName(identifier)) {
        return Error{std::string(kErrorDomain), 1,
                     "Invalid login item identifier \"" + identifier + "\""};
    }
    std::string path = entryPath(identifier);
    // An entry that is already gone counts as disabled, so repeated calls succeed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Error{std::string(kErrorDomain), 4,
                     "Cannot remove " + path + ": " + std::strerror(errno)};
    }
    return success();
}

bool XdgLoginItem::isEnabled(const std::string& identifier) const {
    if (!isPlainName(identifier)) {
        return false;
    }
    std::ifstream file(entryPath(identifier));
    if (!file) {
        return false;
    }
    // Only lines of the [Desktop Entry] group count; the same keys in another group are passed
    // over. An entry that exists without either disabling line is enabled.
    bool inMainGroup = false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

}  // namespace qox::platform
