/*
 * Locates a desktop entry by its id, reads the fields needed for a launch and builds the argument
 * list that opens a file. find() yields a path, load() parses the entry at that path, and
 * commandFor() works on the Exec text load() stored. That text is decoded in two stages: load()
 * undoes the general value escapes, and commandFor() undoes the quoting, splits the words and only
 * then fills in the field codes. The hidden flag is just recorded, so callers have to test it
 * themselves.
 */
#include "platform/desktop_entry.h"

#include "platform/xdg_paths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::platform {

namespace {

constexpr const char* kDesktopEntryDomain = "DesktopEntry";

std::string entryTrimmed(const std::string& text) {
    // The carriage return is in the set so that lines ending in CRLF read like the others.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value's own escapes (\s, \n, \t, \r, \\); others are kept for the Exec rules.
std::string entryUnescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                out.push_back('\\');
                out.push_back(next);
        }
    }
    return out;
}

// The Exec line split into words: double quotes group, and inside them a backslash escapes
// `"`, `` ` ``, `$` and `\`. None when a quote is left open.
std::optional<std::vector<std::string>> execWords(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    // Tracked apart from the word's text so that an empty pair of quotes still counts: `a "" b`
    // gives three words, the second one empty.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                // Before any other character the backslash stays, so a quoted `\$` gives `$` while
                // a quoted `\x` stays `\x`.
                word.push_back(line[++i]);
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            // Quotes may open in the middle of a word without ending it: `a"b c"d` is the single
            // word `ab cd`.
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) out.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is collected.
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) out.push_back(std::move(word));
    return out;
}

}  // namespace

Result<DesktopEntry> DesktopEntry::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Error{kDesktopEntryDomain, 1, "Cannot read " + path};
    DesktopEntry entry;
    entry.path = path;
    bool inGroup = false;
    bool application = false;
    for (std::string line; std::getline(in, line);) {
        line = entryTrimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Other groups, such as desktop actions, can have a Name and Exec of their own;
            // leaving the group here keeps them from overwriting the main ones.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        // Only the first equals sign separates key from value, so `Exec=env A=b app` keeps its
        // second one.
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        const std::string key = entryTrimmed(line.substr(0, equals));
        // Trimming comes before unescaping, so a space written as `\s` at either end of the value
        // survives.
        const std::string value = entryUnescaped(entryTrimmed(line.substr(equals + 1)));
        // Keys must match exactly, which skips translated ones such as `Name[de]`. When a key is
        // repeated, the last line wins.
        if (key == "Type") application = value == "Application";
        if (key == "Name") entry.name = value;
        if (key == "Icon") entry.icon = value;
        if (key == "Exec") entry.exec = value;
        if (key == "Hidden") entry.hidden = value == "true";
    }
    // Checked after the loop because the Type line may stand anywhere in the group.
    if (!application) return Error{kDesktopEntryDomain, 2, path + " is not an application"};
    if (entry.exec.empty()) return Error{kDesktopEntryDomain, 3, path + " has no Exec line"};
    return entry;
}

std::optional<std::string> DesktopEntry::find(const std::string& id) {
    namespace fs = std::filesystem;
    // The id is joined to each folder below, so a slash is refused to keep the lookup directly
    // inside the applications folders.
    if (id.empty() || id.find('/') != std::string::npos || id.front() == '.' ||
        !id.ends_with(".desktop")) {
        return std::nullopt;
    }
    std::vector<std::string> folders{xdgDataHome()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(list, folder, ':');) {
        if (!folder.empty()) folders.push_back(folder);
    }
    for (const auto& folder : folders) {
        const fs::path candidate = fs::path(folder) / "applications" / id;
        std::error_code error;
        // The error_code overload does not throw on a file system error; a folder that cannot be
        // examined counts as not having the entry, and the search goes on.
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

Result<std::vector<std::string>> DesktopEntry::commandFor(const std::string& file) const {
    auto split = execWords(exec);
    if (!split || split->empty())
        return Error{kDesktopEntryDomain, 4, "The Exec line of " + path + " does not parse"};
    std::vector<std::string> command;
    bool fileGiven = false;
    // The words were split before anything is filled in, so a file or application name with spaces
    // stays within one argument.
    for (const auto& word : *split) {
        // A field code alone in its word may stand for several arguments or for none.
        if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
            command.push_back(word[1] == 'f' || word[1] == 'F' ? file : fileUrl(file));
            fileGiven = true;
            continue;
        }
        if (word == "%i") {
            // This code becomes two arguments, or none when the entry has no icon.
            if (!icon.empty()) command.insert(command.end(), {"--icon", icon});
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                expanded.push_back(word[i]);
                continue;
            }
            const char code = word[++i];
            // Codes inside a longer word are replaced in place: with the name Viewer, `--title=%c`
            // becomes `--title=Viewer`, and `%%` becomes a single percent sign.
            if (code == '%')
                expanded.push_back('%');
            else if (code == 'c')
                expanded += name;
            else if (code == 'k')
                expanded += path;
            else if (code == 'f' || code == 'u') {
                expanded += code == 'f' ? file : fileUrl(file);
                fileGiven = true;
            }
            // Deprecated and list codes inside a word stand for nothing there: they are dropped.
        }
        // A word of dropped codes alone is no argument at all.
        if (expanded.empty() && word.find('%') != std::string::npos) continue;
        // A quoted empty word contains no percent sign, so it gets this far and is passed on as an
        // empty argument.
        command.push_back(std::move(expanded));
    }
    if (command.empty() || command.front().empty()) {
        return Error{kDesktopEntryDomain, 5, "The Exec line of " + path + " names no program"};
    }
    if (!fileGiven) command.push_back(file);
    return command;
}

std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // Taken as unsigned because a negative char would be invalid for isalnum() and would index
    // outside the hex table. The UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 0xf]);
        }
    }
    return url;
}

}  // namespace qox::platform
