#pragma once

namespace qox::platform {

// glibc's heap keeps what a process freed for later use; this hands it back to the system.

// Returns the heap's free pages to the system; true when any were returned.
bool returnFreedMemory();

}  // namespace qox::platform
