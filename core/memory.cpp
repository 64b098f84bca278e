// Where start-up's allocations come from on each platform.
#include "memory.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

void* zeroed(std::size_t size) {
#if defined(_WIN32)
    return GlobalAlloc(GMEM_ZEROINIT, size);
#else
    return std::calloc(1, size);
#endif
}

}  // namespace

// malloc itself, not a wrapper: a library's own call of it costs a second
// call on every class an old host takes.
constinit HostMemory gHostMemory = {std::malloc, zeroed};
