#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qox::platform {

// The application the desktop gives a MIME type ("x-scheme-handler/b2bqoxvpn"), read from the
// XDG mimeapps.list files and desktop entries as the XDG MIME Applications rules order them.
// No program is run, so the answer does not depend on how busy the machine is.
class MimeApps {
  public:
    struct Folders {
        std::string configHome;               // $XDG_CONFIG_HOME
        std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS
        std::string dataHome;                 // $XDG_DATA_HOME
        std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS
        std::vector<std::string> desktops;    // $XDG_CURRENT_DESKTOP, lower case

        // The folders of this session, with the XDG fallbacks for unset values.
        static Folders fromEnvironment();
    };

    explicit MimeApps(Folders folders);

    // The desktop-file id the desktop opens `mimeType` with; none when it names none.
    std::optional<std::string> defaultFor(const std::string& mimeType) const;

  private:
    // Where an installed entry's file lies; none when it is missing or hidden.
    std::optional<std::string> installed(const std::string& id) const;
    std::vector<std::string> listFiles() const;
    std::vector<std::string> applicationFolders() const;

    Folders folders_;
};

// Whether this session's desktop opens links of `scheme` ("https", "mailto") with an installed
// application, as its mimeapps.list files and entries say: removed associations and hidden
// entries count, and no program is run.
bool desktopOpensScheme(const std::string& scheme);

}  // namespace qox::platform
