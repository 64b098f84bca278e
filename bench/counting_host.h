// A host whose entry points do nothing but keep what they are handed, for
// the measuring programs. Its entry points come from the host entry list, so
// every entry a library may ask for is offered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host.h"

namespace counting {

inline constexpr std::size_t kCapacity = 64;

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

// Names are compared here rather than with the C library's strcmp, whose
// code is chosen by processor and would make counts differ from machine to
// machine. Stopping at the first difference, a shorter name is read no
// further than its end.
inline bool same(const char* name, std::string_view entry) {
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (name[i] != entry[i]) return false;
    return name[entry.size()] == 0;
}

inline constexpr auto kEntryTexts = [] {
    std::array<std::string_view, host::kEntryCount> texts;
    for (std::size_t i = 0; i < host::kEntryCount; ++i) texts[i] = host::kEntryNames[i];
    return texts;
}();

// Offers every entry point, found by comparing names in turn as a simple
// host would.
inline void* RBCALL resolve(const char* name) {
    for (std::size_t i = 0; i < host::kEntryCount; ++i)
        if (same(name, kEntryTexts[i])) return kEntries[i];
    return nullptr;
}

inline void reset() { gHanded = {}; }

}  // namespace counting
