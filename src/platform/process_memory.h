#pragma once

namespace qox::platform {

// glibc's heap keeps what a process freed for later use: this hands its free pages back to the
// system. True when any were returned.
bool returnFreedMemory();

// Keeps the heap near what is in use, for a process that mostly waits: two arenas for all its
// threads, and large blocks mapped and returned at once instead of kept for reuse. Call before
// any thread starts.
void keepHeapCompact();

}  // namespace qox::platform
