// The exported entry and the lazily bound host entry points.
#include "host.h"

#include <cmath>

#include "export.h"
#include "memory.h"
#include "plugin.h"
#include "trace.h"

namespace {

HostResolver gResolver;
bool gStarted;

template <host::Entry E>
using EntryFn = typename host::EntryTraits<E>::Fn*;

// The entry point as the resolver gives it now.
template <host::Entry E>
EntryFn<E> lookedUp(HostResolver resolver) {
    return resolver ? reinterpret_cast<EntryFn<E>>(resolver(host::EntryTraits<E>::name)) : nullptr;
}

// One slot per entry point that is kept, made only for those bound().
template <host::Entry E>
EntryFn<E> gBound;

template <host::Entry E>
EntryFn<E> bound() {
    // A miss is not kept: the name is asked for again at the next use.
    if (!gBound<E>) gBound<E> = lookedUp<E>(gResolver);
    return gBound<E>;
}

}  // namespace

// The host calls this once per load. A second call lies outside the host's
// protocol and is ignored: the records already belong to the host that took
// them, and on an old host their method lists are already converted.
PLUGIN_EXPORT void RBCALL REALPluginMain(HostResolver resolver) {
    if (gStarted) return;
    gStarted = true;
    gResolver = resolver;
    // Looked up at every start and not kept.
    if (auto* announce = lookedUp<host::Entry::RegisterPluginVersion>(resolver)) announce(kPluginInterfaceVersion);
    RegisterPluginClasses();
    PLUGIN_TRACE(trace::started());
}

double HostVersion() {
    auto* version = bound<host::Entry::REALGetRBVersion>();
    double answer = version ? version() : 0.0;
    PLUGIN_TRACE(trace::versionRead(version != nullptr, answer));
    return answer;
}

LegacyMethodDefinition* ConvertMethodList(const MethodDefinition* methods, std::int32_t count) {
    if (count <= 0) return nullptr;
    auto* legacy = static_cast<LegacyMethodDefinition*>(
        gHostMemory.heap(static_cast<std::size_t>(count) * sizeof(LegacyMethodDefinition)));
    if (!legacy) return nullptr;
    for (std::int32_t i = 0; i < count; ++i)
        legacy[i] = {methods[i].function, methods[i].setter, methods[i].declaration};
    return legacy;
}

namespace {

// Gives the class its methods in the legacy layout; false without memory for
// them. Out of line: only hosts before 5.9 come here.
[[gnu::noinline]] bool useLegacyMethods(ClassDefinition* definition) {
    LegacyMethodDefinition* legacy = ConvertMethodList(definition->methods, definition->methodCount);
    if (!legacy) {
        PLUGIN_TRACE(trace::adapted(trace::Adaptation::ClassLeftOut, definition->name));
        return false;
    }
    definition->methods = reinterpret_cast<MethodDefinition*>(legacy);
    PLUGIN_TRACE(trace::adapted(trace::Adaptation::LegacyMethods, definition->name));
    return true;
}

}  // namespace

void HostRegisterClass(ClassDefinition* definition) {
    auto* registerClass = bound<host::Entry::PluginRegisterClass>();
    // Quiet, as in RegisterPluginClass: a NaN version is a new host. An old
    // host would read the four-word list as three-word records and go astray,
    // so without memory for the copy the class stays away.
    if (std::isless(HostVersion(), 5.9) && definition->methodCount > 0 && !useLegacyMethods(definition)) return;
    if (registerClass) registerClass(definition);
}

void HostRegisterMethod(MethodDefinition* method) {
    if (auto* registerMethod = bound<host::Entry::PluginRegisterMethod>())
        registerMethod(method);
}

void HostUnlockObject(REALobject object) {
    if (auto* unlock = bound<host::Entry::REALUnlockObject>()) unlock(object);
}
