#pragma once

namespace qox::platform {

// glibc's heap keeps what a process freed for later use: this hands its free pages back to the
// system. True when any were returned.
bool returnFreedMemory();

}  // namespace qox::platform
