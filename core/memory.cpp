// Where start-up's allocations come from on each platform: the C library's
// and the system's allocators themselves, not wrappers, since a library's
// own call of them costs a second call on every class an old host takes.
#include "memory.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

static_assert(kZeroedFirst == GMEM_ZEROINIT);
constinit HostMemory gHostMemory = {std::malloc, GlobalAlloc};
#else
constinit HostMemory gHostMemory = {std::malloc, std::calloc};
#endif
