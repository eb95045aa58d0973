#pragma once

#include "platform/error.h"
#include "platform/mime_apps.h"

#include <memory>
#include <optional>
#include <string>

class QProcess;

namespace qox::platform {

// The user's desktop entry that hands `<scheme>:` links to this executable: the entry file in
// the XDG applications folder and its place as the scheme's default (set through `xdg-mime`,
// read back from the desktop's mimeapps.list files and entries).
class SchemeHandler {
  public:
    struct Options {
        std::string scheme;           // "b2bqoxvpn"
        std::string entryName;        // "QoxVPN.desktop"
        std::string executable;       // the absolute path the entry starts
        std::string applicationsDir;  // none: "$XDG_DATA_HOME/applications"
        std::string program = "xdg-mime";
        int timeoutMs = 2000;
        // Where the desktop keeps its choices; none: this session's XDG folders at each query.
        std::optional<MimeApps::Folders> folders;
    };

    explicit SchemeHandler(Options options);
    ~SchemeHandler();
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    // Writes the entry (Exec: the executable with the link) and starts `xdg-mime default` for
    // it without waiting. The error names what failed.
    Status registerForUser();
    // Whether the desktop's default for `x-scheme-handler/<scheme>` is our entry, once a
    // registration still under way has ended (or hung past the time-out). It is read from the
    // files, not asked of `xdg-mime query`, whose answer on a loaded machine may come too late.
    bool isDefault() const;

    // The entry's text.
    std::string desktopEntry() const;
    // A desktop entry's Exec argument: quoted, with the characters the format reserves escaped.
    static std::string quotedExecArgument(const std::string& argument);

  private:
    std::string mimeType() const { return "x-scheme-handler/" + options_.scheme; }

    Options options_;
    std::unique_ptr<QProcess> registering_;
};

}  // namespace qox::platform
