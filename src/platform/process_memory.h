#pragma once

namespace qox::platform {

// glibc's heap keeps what a process freed for later use; these hand it back to the system.

// Caps the heap's per-thread arenas: each thread that allocates would otherwise get an arena
// of its own (up to eight per core), most of them holding little but their own free space.
// Call first thing in main(), before any thread starts.
void limitHeapArenas(int arenas);

// Returns the heap's free pages to the system; true when any were returned.
bool returnFreedMemory();

}  // namespace qox::platform
