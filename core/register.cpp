// Class registration, with shared methods moved to global methods for hosts
// before 2006.04.
#include <cmath>
#include <cstring>

#include "host.h"
#include "memory.h"
#include "plugin.h"
#include "trace.h"

namespace {
bool gVersionRead;
double gVersion;

// The class without its shared methods, then each of them as a global method
// named after the class, in array order. Out of line: only hosts before
// 2006.04 come here.
[[gnu::noinline]] void registerSharingClass(ClassDefinition* definition) {
    const char* className = definition->name;
    std::size_t nameLength = std::strlen(className);
    MethodDefinition* shared = definition->sharedMethods;
    std::int32_t sharedCount = definition->sharedMethodCount;
    definition->sharedMethods = nullptr;
    definition->sharedMethodCount = 0;
    HostRegisterClass(definition);

    for (std::int32_t i = 0; i < sharedCount; ++i) {
        MethodDefinition& method = shared[i];
        method.setter = Routine();
        std::size_t declarationLength = std::strlen(method.declaration);
        auto* buffer = static_cast<char*>(gHostMemory.zeroed(nameLength + declarationLength + 4));
        if (!buffer) {
            PLUGIN_TRACE(trace::adapted(trace::Adaptation::GlobalLeftOut, className, method.declaration));
            continue;
        }
        std::memcpy(buffer, className, nameLength);
        buffer[nameLength] = '_';
        std::memcpy(buffer + nameLength + 1, method.declaration, declarationLength + 1);
        method.declaration = buffer;
        HostRegisterMethod(&method);
        PLUGIN_TRACE(trace::adapted(trace::Adaptation::SharedAsGlobal, className, method.declaration));
    }
}

}  // namespace

double CachedHostVersion() {
    if (!gVersionRead) {
        gVersion = HostVersion();
        gVersionRead = true;
    }
    return gVersion;
}

// Flattened, so that a class on the common path passes through this one
// function, the host operations inlined into it.
[[gnu::flatten]] void RegisterPluginClass(ClassDefinition* definition) {
    PLUGIN_TRACE(trace::registering(definition));
    // Read at every class, so that the first one reads it whatever it holds.
    // A quiet comparison: a NaN version counts as a new host, and raises no
    // invalid-operation exception on a host that has unmasked it.
    double version = CachedHostVersion();
    if (definition->sharedMethods && std::isless(version, 2006.04))
        registerSharingClass(definition);
    else
        HostRegisterClass(definition);
}
