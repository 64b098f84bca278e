// A host whose entry points do nothing but keep what they are handed, for
// the measuring programs. Its entry points come from the host entry list, so
// every entry a library may ask for is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host.h"

namespace counting {

// Enough for the largest synthetic plug-in of the benchmarks.
inline constexpr std::size_t kCapacity = 1024;

struct Handed {
    int classes = 0, globals = 0;
    ClassDefinition* classList[kCapacity] = {};
    MethodDefinition* globalList[kCapacity] = {};
    // The class registered last before each global method: its owner.
    int ownerOf[kCapacity] = {};
};

inline Handed gHanded;
inline double gVersion = 2020.0;

inline void keep(std::int32_t) {}
inline void keep(REALobject) {}
inline void keep(ClassDefinition* d) {
    if (gHanded.classes < static_cast<int>(kCapacity)) gHanded.classList[gHanded.classes++] = d;
}
inline void keep(MethodDefinition* m) {
    if (gHanded.globals >= static_cast<int>(kCapacity)) return;
    gHanded.ownerOf[gHanded.globals] = gHanded.classes - 1;
    gHanded.globalList[gHanded.globals++] = m;
}

template <host::Entry E, class Fn = typename host::EntryTraits<E>::Fn>
struct Counted;
template <host::Entry E, class R, class... Args>
struct Counted<E, R RBCALL(Args...)> {
    static R RBCALL entry(Args... args) {
        (keep(args), ...);
        if constexpr (E == host::Entry::REALGetRBVersion)
            return gVersion;
        else
            return R();
    }
};

inline void* const kEntries[] = {
#define HOST_ENTRY(name, result, parameters) reinterpret_cast<void*>(&Counted<host::Entry::name>::entry),
#include "host_entries.def"
};
static_assert(std::size(kEntries) == host::kEntryCount);

// Offers every entry point, found by comparing names with strcmp in turn,
// as a simple host would.
inline void* RBCALL resolve(const char* name) {
    for (std::size_t i = 0; i < host::kEntryCount; ++i)
        if (std::strcmp(name, host::kEntryNames[i]) == 0) return kEntries[i];
    return nullptr;
}

inline void reset() { gHanded = {}; }

}  // namespace counting
