// The two allocations start-up may make, both handed to the host and never
// released. Tests replace them to make an allocation fail.
#pragma once

#include <cstddef>

// The platform's zeroing allocator's own type: GlobalAlloc(flags, size) on
// Windows, calloc(count, size) elsewhere.
#if defined(_WIN32)
#define HOST_MEMORY_CALL __stdcall
using ZeroedFirst = unsigned int;
using ZeroedSize = unsigned long;
#else
#define HOST_MEMORY_CALL
using ZeroedFirst = std::size_t;
using ZeroedSize = std::size_t;
#endif

struct HostMemory {
    void* (*heap)(std::size_t size);  // legacy method lists
    // Global-method declaration buffers: the zeroing allocator itself, so
    // that each shared method an old host takes pays one call, not a
    // wrapper's two.
    void* (HOST_MEMORY_CALL* zeroed)(ZeroedFirst first, ZeroedSize size);
};

extern HostMemory gHostMemory;

// What `zeroed` takes first for one block of `size` zeroed bytes:
// GMEM_ZEROINIT (a fixed block, zeroed) on Windows, a count of one
// elsewhere.
#if defined(_WIN32)
inline constexpr ZeroedFirst kZeroedFirst = 0x40;
#else
inline constexpr ZeroedFirst kZeroedFirst = 1;
#endif
