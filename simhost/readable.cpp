// Asking whether plug-in memory can be read.
#include "readable.h"

namespace simhost {

bool readable(const void* address, std::size_t size) { return address != nullptr || size == 0; }

}  // namespace simhost
