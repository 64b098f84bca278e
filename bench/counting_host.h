// A host whose entry points only count, and the baseline start-up measured
// against the plug-ins': one that asks for the entry points it needs and
// hands the host ready records, as many as the plug-in hands it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host.h"

namespace counting {

struct Counts {
    int announcements = 0, classes = 0, globals = 0, versions = 0;
};

inline Counts gCounts;
inline double gVersion = 2020.0;
// What the host was handed, so that what an old host's start-up allocated
// can be released between measurements. Room for a whole batch.
inline std::vector<ClassDefinition*> gClasses;
inline std::vector<MethodDefinition*> gGlobals;

inline void RBCALL announce(std::int32_t) { ++gCounts.announcements; }
inline void RBCALL registerClass(ClassDefinition* d) {
    gClasses[static_cast<std::size_t>(gCounts.classes++)] = d;
}
inline void RBCALL registerMethod(MethodDefinition* m) {
    gGlobals[static_cast<std::size_t>(gCounts.globals++)] = m;
}
inline double RBCALL version() {
    ++gCounts.versions;
    return gVersion;
}
inline void RBCALL unlock(REALobject) {}

inline void* const kAddresses[] = {reinterpret_cast<void*>(&announce), reinterpret_cast<void*>(&registerClass),
                                   reinterpret_cast<void*>(&registerMethod), reinterpret_cast<void*>(&version),
                                   reinterpret_cast<void*>(&unlock)};
static_assert(std::size(kAddresses) == host::kEntryCount);

// Offers every entry point, found by name as a host would.
inline void* RBCALL resolve(const char* name) {
    for (std::size_t i = 0; i < host::kEntryCount; ++i)
        if (std::strcmp(name, host::kEntryNames[i]) == 0) return kAddresses[i];
    return nullptr;
}

// Makes room for `batch` start-ups of at most `classes` classes and
// `globals` globals each, and sets the counts to zero.
inline void reset(std::size_t batch, std::size_t classes, std::size_t globals) {
    gCounts = {};
    gClasses.assign(batch * classes, nullptr);
    gGlobals.assign(batch * globals, nullptr);
}

// Ready records for the baseline: what a start-up would hand over, already
// in the host's layout.
struct Ready {
    std::vector<ClassDefinition> classes;
    std::vector<MethodDefinition> globals;
};

// The floor of any start-up: the entry points it needs, the announcement,
// then the records, each handed over as it is.
__attribute__((noinline)) inline void baselineStart(HostResolver resolver, Ready* ready) {
    if (auto* announce = reinterpret_cast<host::RegisterPluginVersionFn*>(resolver("RegisterPluginVersion")))
        announce(kPluginInterfaceVersion);
    auto* registerClass = reinterpret_cast<host::PluginRegisterClassFn*>(resolver("PluginRegisterClass"));
    for (ClassDefinition& d : ready->classes) registerClass(&d);
    if (ready->globals.empty()) return;
    auto* registerMethod = reinterpret_cast<host::PluginRegisterMethodFn*>(resolver("PluginRegisterMethod"));
    for (MethodDefinition& m : ready->globals) registerMethod(&m);
}

}  // namespace counting
