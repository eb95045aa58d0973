#include "platform/process_memory.h"

#include <malloc.h>

namespace qox::platform {

void limitHeapArenas(int arenas) {
    ::mallopt(M_ARENA_MAX, arenas);
}

bool returnFreedMemory() {
    return ::malloc_trim(0) != 0;
}

}  // namespace qox::platform
