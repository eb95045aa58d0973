#pragma once

#include "platform/error.h"

#include <sys/types.h>

namespace qox::helper {

// Which file an executable is: what the client check read, and what the client must still run.
struct ExecutableId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const ExecutableId&) const = default;
};

// The executable the process that pid and pidfd name runs now; fails once it has gone.
qox::Result<ExecutableId> runningExecutable(pid_t pid, int pidfd);

// Refuses a process in another pid namespace than the helper's (there its pid can be named by
// another process in its SCM_CREDENTIALS), one that is being traced, whose dynamic loader was
// steered by its environment (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT, or any entry naming one of its
// mapped libraries), that maps anonymous executable memory, or that maps executable code from a
// file that anyone but root or trustedOwner (the helper's own user) owns, or that its group or
// others may write: code the signature check never saw would drive the helper. Cheap enough to run
// before every command (a few /proc reads and one stat per mapped library).
qox::Status checkPeerProcess(pid_t pid, int pidfd, uid_t trustedOwner);

}  // namespace qox::helper
