#include "platform/process_memory.h"

#include <malloc.h>

namespace qox::platform {

bool returnFreedMemory() {
    return ::malloc_trim(0) != 0;
}

}  // namespace qox::platform
