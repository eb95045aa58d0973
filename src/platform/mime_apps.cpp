#include "platform/mime_apps.h"

#include "platform/xdg_paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

// A desktop database file past this size is not one; reading it would only cost memory.
constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

using Groups = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::vector<std::string> splitList(const std::string& value, char separator) {
    std::vector<std::string> items;
    std::stringstream stream(value);
    for (std::string item; std::getline(stream, item, separator);) {
        item = trimmed(item);
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// The keys of every group of an ini-style file, each key's first line only; empty when the
// file is missing, unreadable or too large.
Groups readGroups(const fs::path& path) {
    Groups groups;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxFileBytes) return groups;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            group = line.back() == ']' ? line.substr(1, line.size() - 2) : std::string();
            continue;
        }
        const auto equals = line.find('=');
        if (group.empty() || equals == std::string::npos) continue;
        auto& keys = groups[group];
        const std::string key = trimmed(line.substr(0, equals));
        if (!keys.contains(key)) keys[key] = splitList(line.substr(equals + 1), ';');
    }
    return groups;
}

const std::vector<std::string>& entries(const Groups& groups, const std::string& group,
                                        const std::string& key) {
    static const std::vector<std::string> none;
    const auto found = groups.find(group);
    if (found == groups.end()) return none;
    const auto value = found->second.find(key);
    return value == found->second.end() ? none : value->second;
}

std::vector<std::string> pathList(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::vector<std::string> dirs;
    // Relative entries are invalid by the XDG rules.
    for (const auto& dir : splitList(value != nullptr && *value != '\0' ? value : fallback, ':')) {
        if (dir.front() == '/') dirs.push_back(dir);
    }
    return dirs;
}

bool isPlainId(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.front() != '.' &&
           id.ends_with(".desktop");
}

// The ids that a folder's entries associate with the type: from its mimeinfo.cache when it has
// one, else from the entries' own MimeType lines.
std::vector<std::string> associatedIn(const fs::path& folder, const std::string& mimeType) {
    std::error_code error;
    if (fs::is_regular_file(folder / "mimeinfo.cache", error)) {
        return entries(readGroups(folder / "mimeinfo.cache"), "MIME Cache", mimeType);
    }
    std::vector<std::string> ids;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string id = it->path().filename().string();
        if (!isPlainId(id)) continue;
        const auto types = entries(readGroups(it->path()), "Desktop Entry", "MimeType");
        if (std::find(types.begin(), types.end(), mimeType) != types.end()) ids.push_back(id);
    }
    // Directory order is the file system's: a stable order keeps the answer the same each time.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

MimeApps::Folders MimeApps::Folders::fromEnvironment() {
    Folders folders;
    folders.configHome = xdgConfigHome();
    folders.configDirs = pathList("XDG_CONFIG_DIRS", "/etc/xdg");
    folders.dataHome = xdgDataHome();
    folders.dataDirs = pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    for (auto name : splitList(desktops != nullptr ? desktops : "", ':')) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The name becomes part of a file name.
        if (name.find('/') == std::string::npos && name.front() != '.')
            folders.desktops.push_back(name);
    }
    return folders;
}

MimeApps::MimeApps(Folders folders) : folders_(std::move(folders)) {}

std::vector<std::string> MimeApps::applicationFolders() const {
    std::vector<std::string> folders{folders_.dataHome + "/applications"};
    for (const auto& dir : folders_.dataDirs) folders.push_back(dir + "/applications");
    return folders;
}

std::optional<std::string> MimeApps::installed(const std::string& id) const {
    if (!isPlainId(id)) return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        const fs::path candidate = fs::path(folder) / id;
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        // The first file of an id is the one in force: a hidden one deletes the entry.
        const auto hidden = entries(readGroups(candidate), "Desktop Entry", "Hidden");
        if (!hidden.empty() && hidden.front() == "true") return std::nullopt;
        return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> MimeApps::defaultFor(const std::string& mimeType) const {
    // Each folder's lists in order: the desktop's own ones before the common one.
    auto listsIn = [this](const std::string& folder) {
        std::vector<fs::path> lists;
        for (const auto& desktop : folders_.desktops)
            lists.push_back(fs::path(folder) / (desktop + "-mimeapps.list"));
        lists.push_back(fs::path(folder) / "mimeapps.list");
        return lists;
    };
    std::vector<std::string> configFolders{folders_.configHome};
    configFolders.insert(configFolders.end(), folders_.configDirs.begin(),
                         folders_.configDirs.end());
    std::vector<std::pair<fs::path, Groups>> lists;
    for (const auto& folder : configFolders)
        for (const auto& path : listsIn(folder)) lists.emplace_back(path, readGroups(path));
    const std::size_t configLists = lists.size();
    for (const auto& folder : applicationFolders())
        for (const auto& path : listsIn(folder)) lists.emplace_back(path, readGroups(path));

    // A named default, the first one installed. A removal in a list that takes precedence
    // overrides a lower list's default (the user took that application away from the type);
    // within one list the default stands, as `xdg-mime default` leaves removals in place.
    std::set<std::string> removed;
    for (const auto& [path, groups] : lists) {
        for (const auto& id : entries(groups, "Default Applications", mimeType)) {
            if (!removed.contains(id) && installed(id)) return id;
        }
        for (const auto& id : entries(groups, "Removed Associations", mimeType)) removed.insert(id);
    }

    // Else the most preferred association: the lists' additions, then each applications
    // folder's entries after that folder's own lists, less every removal seen so far.
    removed.clear();
    auto visitList = [&](const Groups& groups) -> std::optional<std::string> {
        for (const auto& id : entries(groups, "Added Associations", mimeType)) {
            if (!removed.contains(id) && installed(id)) return id;
        }
        for (const auto& id : entries(groups, "Removed Associations", mimeType)) removed.insert(id);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < configLists; ++i) {
        if (auto found = visitList(lists[i].second)) return found;
    }
    std::size_t next = configLists;
    for (const auto& folder : applicationFolders()) {
        const std::size_t own = listsIn(folder).size();
        for (std::size_t i = 0; i < own; ++i) {
            if (auto found = visitList(lists[next + i].second)) return found;
        }
        next += own;
        for (const auto& id : associatedIn(folder, mimeType)) {
            // Only the entry in force counts: a user's copy of a system entry replaces it.
            const auto file = installed(id);
            if (removed.contains(id) || file != (fs::path(folder) / id).string()) continue;
            return id;
        }
    }
    return std::nullopt;
}

bool desktopOpensScheme(const std::string& scheme) {
    const MimeApps desktop(MimeApps::Folders::fromEnvironment());
    return desktop.defaultFor("x-scheme-handler/" + scheme).has_value();
}

}  // namespace qox::platform
