// The floor of a start-up, for the measuring programs: the least a library
// can do and still follow the host's protocol, on a host that offers every
// entry point. It announces itself, reads the version once and again for
// each class, and hands over records made ready in advance; on a host
// before 5.9 it copies each class's methods into three-word records in a
// heap block of their own, and before 2006.04 it joins each global method's
// name in a zeroed block. It tests for no missing entry and keeps nothing it
// can decide at once: a library that comes in under it shows the floor
// wrong.
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "floor.h"
#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
// An entry point by its name and type from host_entries.def, as the core binds
// them; a macro, as a function template would change the code measured.
#define LOOK_UP(entry) \
    reinterpret_cast<host::EntryTraits<host::Entry::entry>::Fn*>(resolver(host::EntryTraits<host::Entry::entry>::name))

ClassDefinition* gClasses;
std::int32_t gClassCount;
FloorGlobal* gGlobals;
std::int32_t gGlobalCount;

// Out of line, as a library would keep what only old hosts need.
[[gnu::noinline]] void useLegacyMethods(ClassDefinition& d) {
    if (d.methodCount <= 0) return;
    auto* legacy = static_cast<LegacyMethodDefinition*>(
        std::malloc(static_cast<std::size_t>(d.methodCount) * sizeof(LegacyMethodDefinition)));
    for (std::int32_t m = 0; m < d.methodCount; ++m)
        legacy[m] = {d.methods[m].function, d.methods[m].setter, d.methods[m].declaration};
    d.methods = reinterpret_cast<MethodDefinition*>(legacy);
}

[[gnu::noinline]] void registerGlobals(HostResolver resolver) {
    auto* registerMethod = LOOK_UP(PluginRegisterMethod);
    for (std::int32_t i = 0; i < gGlobalCount; ++i) {
        FloorGlobal& g = gGlobals[i];
        std::size_t nameLength = std::strlen(g.className), length = std::strlen(g.method.declaration);
#if defined(_WIN32)
        auto* buffer = static_cast<char*>(GlobalAlloc(GMEM_ZEROINIT, nameLength + length + 4));
#else
        auto* buffer = static_cast<char*>(std::calloc(1, nameLength + length + 4));
#endif
        std::memcpy(buffer, g.className, nameLength);
        buffer[nameLength] = '_';
        std::memcpy(buffer + nameLength + 1, g.method.declaration, length + 1);
        g.method.declaration = buffer;
        registerMethod(&g.method);
    }
}

}  // namespace

PLUGIN_EXPORT void RBCALL FloorHandOver(ClassDefinition* classes, std::int32_t classCount, FloorGlobal* globals,
                                        std::int32_t globalCount) {
    gClasses = classes;
    gClassCount = classCount;
    gGlobals = globals;
    gGlobalCount = globalCount;
}

PLUGIN_EXPORT void RBCALL REALPluginMain(HostResolver resolver) {
    LOOK_UP(RegisterPluginVersion)(kPluginInterfaceVersion);
    auto* version = LOOK_UP(REALGetRBVersion);
    auto registerClasses = [version, registerClass = LOOK_UP(PluginRegisterClass)] {
        // Counted down: no end to keep.
        ClassDefinition* d = gClasses;
        for (std::int32_t n = gClassCount; n > 0; --n, ++d) {
            if (version() < 5.9) useLegacyMethods(*d);
            registerClass(d);
        }
    };
    // Decided at once, so that the first version read is not kept.
    if (version() < 2006.04) {
        registerClasses();
        if (gGlobalCount > 0) registerGlobals(resolver);
    } else {
        registerClasses();
    }
}
