// Linked into the fuzzed copies of the libraries: start-up's allocations
// fail where the input says, and are released after each run, so that a
// long run does not pile up what a real host would keep.
#include <cstdint>
#include <cstdlib>

#include "export.h"
#include "memory.h"
#include "records.h"

namespace {

constexpr int kMaxAllocations = 64;
void* gMade[kMaxAllocations];
int gMadeCount;
std::uint32_t gHeapFails, gZeroedFails;  // bit n: the (n+1)th call fails
int gHeapCalls, gZeroedCalls;

bool failing(std::uint32_t mask, int& calls) {
    int n = calls++;
    return n < 32 && (mask >> n & 1u);
}

void* keep(void* p) {
    if (p && gMadeCount < kMaxAllocations) gMade[gMadeCount++] = p;
    return p;
}

void* heap(std::size_t size) { return failing(gHeapFails, gHeapCalls) ? nullptr : keep(std::malloc(size)); }
void* HOST_MEMORY_CALL zeroed(ZeroedFirst, ZeroedSize size) {
    return failing(gZeroedFails, gZeroedCalls) ? nullptr : keep(std::calloc(1, size));
}

}  // namespace

PLUGIN_EXPORT void RBCALL FuzzAllocations(std::uint32_t heapFails, std::uint32_t zeroedFails) {
    gHostMemory = {heap, zeroed};
    gHeapFails = heapFails;
    gZeroedFails = zeroedFails;
    gHeapCalls = gZeroedCalls = 0;
}

// How many allocations start-up made; frees them.
PLUGIN_EXPORT int RBCALL FuzzRelease() {
    int made = gMadeCount;
    for (int i = 0; i < gMadeCount; ++i) std::free(gMade[i]);
    gMadeCount = 0;
    return made;
}
