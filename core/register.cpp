// Registration: one pass over a plug-in's classes, with both adaptations to
// old hosts, methods in the layout before 5.9 and shared methods as global
// methods before 2006.04.
#include <cmath>
#include <cstring>

#include "host.h"
#include "memory.h"
#include "plugin.h"
#include "trace.h"

namespace {

using host::Entry;
using VersionFn = host::EntryFn<Entry::REALGetRBVersion>;
using RegisterClassFn = host::EntryFn<Entry::PluginRegisterClass>;
using RegisterMethodFn = host::EntryFn<Entry::PluginRegisterMethod>;

template <Entry E>
void bind(HostResolver resolver, host::EntryFn<E>& slot) {
    if (!slot) slot = host::lookedUp<E>(resolver);
}

// 0.0 when the host cannot say: the oldest host. Known: the entry is bound.
template <bool Known = false>
double versionFrom(VersionFn version) {
    double answer = Known || version ? version() : 0.0;
    PLUGIN_TRACE(trace::versionRead(version != nullptr, answer));
    return answer;
}

// Gives the class its methods in the layout before 5.9, in a heap block
// handed to the host. False without memory for it: such a host would read
// the four-word list as three-word records and go astray, so the class
// stays away.
[[gnu::noinline]] bool useLegacyMethods(ClassDefinition* definition) {
    const std::int32_t count = definition->methodCount;
    if (count <= 0) return true;
    auto* legacy = static_cast<LegacyMethodDefinition*>(
        gHostMemory.heap(static_cast<std::size_t>(count) * sizeof(LegacyMethodDefinition)));
    if (!legacy) {
        PLUGIN_TRACE(trace::adapted(trace::Adaptation::ClassLeftOut, definition->name));
        return false;
    }
    const MethodDefinition* methods = definition->methods;
    for (std::int32_t i = 0; i < count; ++i)
        legacy[i] = {methods[i].function, methods[i].setter, methods[i].declaration};
    definition->methods = reinterpret_cast<MethodDefinition*>(legacy);
    PLUGIN_TRACE(trace::adapted(trace::Adaptation::LegacyMethods, definition->name));
    return true;
}

// What the pass has bound. A miss stays null and is asked for again at its
// next use.
struct Bound {
    VersionFn version;
    RegisterClassFn registerClass;
};

// Bound at the first global method, of either kind.
RegisterMethodFn gRegisterMethod;

// One global method, always as a four-word record. Inline: a call of its
// own would cost each shared method of every class on an old host.
[[gnu::always_inline]] inline void registerGlobal(MethodDefinition* method) {
    bind<Entry::PluginRegisterMethod>(host::gResolver, gRegisterMethod);
    if (gRegisterMethod) gRegisterMethod(method);
}

// Hands one class over, its methods in the layout a host of this version
// reads. Known: the entry is bound. The comparison is quiet: a NaN version
// counts as a new host, and raises no invalid-operation exception on a host
// that has unmasked it.
template <bool Known>
[[gnu::always_inline]] inline void handOver(ClassDefinition* definition, double version,
                                            RegisterClassFn registerClass) {
    if (!std::isless(version, kMethodFlagsFrom) || useLegacyMethods(definition))
        if (Known || registerClass) registerClass(definition);
}

// The class without its shared methods, then each of them as a global
// method named after the class, in array order. Out of line: only hosts
// before 2006.04 come here.
[[gnu::noinline]] void registerSharingClass(ClassDefinition* definition, double version,
                                            RegisterClassFn registerClass) {
    const char* className = definition->name;
    MethodDefinition* shared = definition->sharedMethods;
    const std::int32_t sharedCount = definition->sharedMethodCount;
    definition->sharedMethods = nullptr;
    definition->sharedMethodCount = 0;
    handOver<false>(definition, version, registerClass);

    const std::size_t nameLength = std::strlen(className);
    for (std::int32_t i = 0; i < sharedCount; ++i) {
        MethodDefinition& method = shared[i];
        method.setter = Routine();
        const std::size_t declarationLength = std::strlen(method.declaration);
        auto* buffer = static_cast<char*>(gHostMemory.zeroed(nameLength + declarationLength + 4));
        if (!buffer) {
            PLUGIN_TRACE(trace::adapted(trace::Adaptation::GlobalLeftOut, className, method.declaration));
            continue;
        }
        std::memcpy(buffer, className, nameLength);
        buffer[nameLength] = '_';
        std::memcpy(buffer + nameLength + 1, method.declaration, declarationLength + 1);
        method.declaration = buffer;
        registerGlobal(&method);
        PLUGIN_TRACE(trace::adapted(trace::Adaptation::SharedAsGlobal, className, method.declaration));
    }
}

// A plug-in's classes: a list of their records' addresses, or the records
// themselves side by side.
ClassDefinition* definitionAt(ClassDefinition* const* at) { return *at; }
ClassDefinition* definitionAt(ClassDefinition* at) { return at; }

// One class. Known: both entry points it needs are bound, so nothing is
// asked or tested again. Its record is read only after the version, which
// leaves a register free on the way.
template <bool Known, bool SharedAsGlobals, class At>
[[gnu::always_inline]] inline void registerClass(At at, Bound& bound) {
    if (!Known) {
        bind<Entry::PluginRegisterClass>(host::gResolver, bound.registerClass);
        bind<Entry::REALGetRBVersion>(host::gResolver, bound.version);
    }
    // Read afresh right before each class goes: the host reads the method
    // list as the layout of the version it gives at that moment.
    const double version = versionFrom<Known>(bound.version);
    ClassDefinition* definition = definitionAt(at);
    PLUGIN_TRACE(trace::registering(definition));
    if (SharedAsGlobals && definition->sharedMethods)
        registerSharingClass(definition, version, bound.registerClass);
    else
        handOver<Known>(definition, version, bound.registerClass);
}

template <bool SharedAsGlobals>
void registerAll(ClassDefinition* const* classes, std::int32_t count, Bound bound) {
    std::int32_t i = 0;
    // Until both are bound, each class asks again for what is missing.
    do registerClass<false, SharedAsGlobals>(classes + i, bound);
    while (++i < count && !(bound.registerClass && bound.version));
    // From here on nothing is asked or tested again.
    for (ClassDefinition* const* at = classes + i; i < count; ++i, ++at)
        registerClass<true, SharedAsGlobals>(at, bound);
}

// Records side by side, from `at` to `last` inclusive, as the DLL writer
// lays them out. Shaped for the few classes most libraries have: the first
// class on its own, and the end tested before each step, so that a library
// of one class makes one comparison and takes no loop; `last` is read where
// it lies, so that no register is kept for it across the host's calls.
template <bool SharedAsGlobals>
void registerAll(ClassDefinition* at, ClassDefinition* const& last, Bound bound) {
    registerClass<false, SharedAsGlobals>(at, bound);
    // Until both are bound, each class asks again for what is missing.
    while (at != last) {
        ++at;
        if (bound.registerClass && bound.version) {
            // From here on nothing is asked or tested again.
            for (;;) {
                registerClass<true, SharedAsGlobals>(at, bound);
                if (at == last) return;
                ++at;
            }
        }
        registerClass<false, SharedAsGlobals>(at, bound);
    }
}

// Known: there is a class. `end` says where the classes end, as the
// registerAll for `classes` takes it.
template <class At, class End>
[[gnu::always_inline]] inline void registerClasses(At classes, const End& end) {
    Bound bound = {host::lookedUp<Entry::REALGetRBVersion>(host::gResolver), nullptr};
    // Read once, at the first class whether it shares methods or not: a host
    // takes shared methods or it does not, so one answer decides for every
    // class of the plug-in, whatever the host says later.
    if (std::isless(versionFrom(bound.version), kSharedMethodsFrom))
        registerAll<true>(classes, end, bound);
    else
        registerAll<false>(classes, end, bound);
}

}  // namespace

void RegisterClasses(ClassDefinition* const* classes, std::int32_t count) {
    if (count > 0) registerClasses(classes, count);
}

void RegisterClassRecords(ClassDefinition* first, ClassDefinition* const& last) {
    if (first) registerClasses(first, last);
}

void RegisterGlobalMethods(MethodDefinition* methods, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) registerGlobal(&methods[i]);
}
