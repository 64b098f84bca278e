// Whether memory a plug-in points the host at can be read. Every read of a
// record or text a plug-in hands over asks this first, so that a wild
// pointer becomes a reported problem rather than a fault in the host.
#pragma once

#include <cstddef>

namespace simhost {

// True when all `size` bytes from `address` lie in readable memory.
bool readable(const void* address, std::size_t size);

}  // namespace simhost
