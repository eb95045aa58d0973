#include "platform/process_memory.h"

#include <malloc.h>

namespace qox::platform {

bool returnFreedMemory() {
    return ::malloc_trim(0) != 0;
}

void keepHeapCompact() {
    // glibc gives threads up to 8 arenas per core, each holding on to what it freed.
    ::mallopt(M_ARENA_MAX, 2);
    // Fixed thresholds: by default, freeing a large mapped block raises both, after which
    // images and buffers of that size stay in the heap once freed.
    constexpr int kLargeBlock = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    ::mallopt(M_TRIM_THRESHOLD, kLargeBlock);
}

}  // namespace qox::platform
