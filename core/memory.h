// The two allocations start-up may make, both handed to the host and never
// released. Tests replace them to make an allocation fail.
#pragma once

#include <cstddef>

struct HostMemory {
    void* (*heap)(std::size_t size);    // legacy method lists
    void* (*zeroed)(std::size_t size);  // global-method declaration buffers
};

extern HostMemory gHostMemory;
