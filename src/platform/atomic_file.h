#pragma once

#include "platform/error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qox::platform {

// Error domain of the file helpers below; the code is the errno value.
inline constexpr const char* kFileErrorDomain = "File";

// Replaces `path` with `bytes` so that a crash leaves either the old or the new content:
// a temp file in the same folder is written with `mode`, fsynced, renamed over `path`, and the
// folder is fsynced so the rename itself survives a power cut. The temp file is created
// exclusively; a name that is taken (left by a killed write) is passed over for a fresh one.
Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Makes `copyPath` name the file now at `path` (a hard link put in place by rename): the next
// atomic replace of `path` then leaves its earlier content, already on disk, at `copyPath`.
// An error with code ENOENT when there is no file at `path`.
Status keepCopyOf(const std::string& path, const std::string& copyPath);

// The next temp name for `path`: "<path>.tmp-<pid>-<n>", n counting up within the process.
std::string temporaryPath(const std::string& path);

// Removes the temp files of `path` that killed writes left behind: those of processes that no
// longer run, and those carrying this process's pid that this process is not writing (a process
// before it had the pid). Stores call it when they open; returns how many went.
std::size_t removeStaleTemporaries(const std::string& path);

// The whole file, or nullopt when it does not exist; any other failure is an error.
Result<std::optional<std::string>> readWholeFile(const std::string& path);

// What readRegularFile() found at a path.
struct RegularFileContent {
    enum class Kind { missing, text, unusable };
    Kind kind = Kind::missing;
    std::string text;    // the whole file, for `text`
    std::string reason;  // why the file is of no use, for `unusable`
    // The mode the file had when `privateMode` took other users' access away from it.
    std::optional<unsigned> madePrivateFrom;
};

// How readRegularFile() takes a file: the one reading rule of every file the app keeps.
struct ReadRule {
    std::size_t limit = 0;  // a larger file is `unusable`
    // A link is followed (a settings file the user keeps elsewhere) or is `unusable`.
    bool followLink = false;
    // Only a file of this user with no other name is read: a hard link would bring another
    // file of the user's in.
    bool ownSingleName = false;
    // Takes group and other users' access away from the opened file by setting this mode; a
    // file whose mode cannot be changed is `unusable`.
    std::optional<unsigned> privateMode;
};

// Reads `path` only when it is a regular file the rule allows; anything else (a fifo, a device,
// a folder, a larger file, a link the rule does not follow) is `unusable`, without waiting on
// it, reading past the limit or changing anything but the opened file. An error when the file
// cannot be opened or read (no permission, an I/O failure).
Result<RegularFileContent> readRegularFile(const std::string& path, const ReadRule& rule);

// Where a write of `path` goes: the target of a link to an existing regular file (so the user's
// own link survives the atomic replace), else `path` itself.
std::string writeTarget(const std::string& path);

// Renames a file that could not be parsed to "<path>.corrupt-<UTC timestamp>" so nothing is lost;
// returns the new path.
Result<std::string> moveAside(const std::string& path);

// Takes group and other users' access away from `path` by setting `mode`, when they have any,
// on the file or folder itself and never on a link's target: a link to something open to
// others is an error. Returns the earlier mode when it changed it, nullopt when there was
// nothing to do (no such file, or no access for others); an error when the mode cannot be
// changed.
Result<std::optional<unsigned>> makePrivate(const std::string& path, unsigned mode);

// The folder part of a path ("." when there is none).
std::string parentDirectory(const std::string& path);

}  // namespace qox::platform
