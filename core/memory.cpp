// Where start-up's allocations come from on each platform.
#include "memory.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

void* fromHeap(std::size_t size) { return std::malloc(size); }

void* zeroed(std::size_t size) {
#if defined(_WIN32)
    return GlobalAlloc(GMEM_ZEROINIT, size);
#else
    return std::calloc(1, size);
#endif
}

}  // namespace

constinit HostMemory gHostMemory = {fromHeap, zeroed};
