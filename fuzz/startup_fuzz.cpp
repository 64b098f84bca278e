// Start-up of each deliverable under a host whose behaviour comes from the
// input: which entry points answer and from which lookup on, what the
// version entry returns at each call, which allocations fail, no resolver,
// a second start. Every run begins from the library's state as loaded,
// copied back into its writable data, so one load serves every run.
//
// Input: [0] deliverable, [1] bit 0: null resolver, bit 1: start twice,
// [2..6] per entry point, the lookup from which it answers (0: never),
// [7..10] and [11..14] little-endian masks of the heap and zeroed
// allocations that fail, then the versions, eight bytes per call, cycling.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "deliverables.h"
#include "host.h"
#include "writable.h"

namespace {

using PluginMain = void(RBCALL*)(HostResolver);

using host::Entry;

constexpr int kMaxClasses = 64;

struct Plugin {
    const char* name = nullptr;
    int classes = 0;  // what a whole host receives
    std::string path;
    PluginMain main = nullptr;
    void(RBCALL* allocations)(std::uint32_t, std::uint32_t) = nullptr;
    int(RBCALL* release)() = nullptr;
    writable::Data data;
};

Plugin gPlugins[std::size(kDeliverables)];

[[noreturn]] void violated(const char* rule) {
    std::fprintf(stderr, "startup_fuzz: %s\n", rule);
    std::abort();
}
void require(bool holds, const char* rule) {
    if (!holds) violated(rule);
}

void load(Plugin& plugin, const std::filesystem::path& dir) {
    plugin.path = (dir / ("Fuzz" + std::string(plugin.name) + ".so")).string();
    void* module = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) violated(dlerror());
    plugin.main = reinterpret_cast<PluginMain>(dlsym(module, "REALPluginMain"));
    plugin.allocations = reinterpret_cast<decltype(plugin.allocations)>(dlsym(module, "FuzzAllocations"));
    plugin.release = reinterpret_cast<decltype(plugin.release)>(dlsym(module, "FuzzRelease"));
    require(plugin.main && plugin.allocations && plugin.release, "a fuzz copy exports its controls");
    plugin.data = writable::Data::of(reinterpret_cast<const void*>(plugin.main));
    require(!plugin.data.empty(), "the library has writable data");
}

// --- the host of one run ---

enum class Last { None, Lookup, VersionCall, Other };

struct Run {
    const Plugin* plugin;
    std::uint8_t from[host::kEntryCount];
    int asked[host::kEntryCount];
    bool answered[host::kEntryCount];
    const std::uint8_t* versions;
    std::size_t versionBytes, versionAt;
    Last last;
    double lastVersion;
    bool fallbackKnown;  // the first read of the version has happened
    double fallback;     // what that read gave
    int announcements, classes, globals, events;
    const ClassDefinition* registered[kMaxClasses];
} gRun;

std::size_t gChecksum;  // keeps the walks' reads

void readText(const char* text) {
    require(text, "a text is there");
    gChecksum += std::strlen(text);
}

template <class Method>
void readMethods(const Method* methods, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        readText(methods[i].declaration);
        require(methods[i].function.word, "a method has a routine");
    }
}

template <class Record>
void requireArray(const Record* array, std::int32_t count) {
    require(count >= 0 && count <= 4096, "a count is sane");
    require((array == nullptr) == (count == 0), "an array is null exactly when empty");
}

// Every text and record the host would follow, in the layout the plug-in
// chose for the version it read last.
void readClass(const ClassDefinition* d, bool legacy) {
    readText(d->name);
    if (d->superName) readText(d->superName);
    requireArray(d->properties, d->propertyCount);
    for (std::int32_t i = 0; i < d->propertyCount; ++i) {
        readText(d->properties[i].name);
        readText(d->properties[i].type);
    }
    requireArray(d->methods, d->methodCount);
    if (legacy)
        readMethods(reinterpret_cast<const LegacyMethodDefinition*>(d->methods), d->methodCount);
    else
        readMethods(d->methods, d->methodCount);
    requireArray(d->events, d->eventCount);
    for (std::int32_t i = 0; i < d->eventCount; ++i) readText(d->events[i].declaration);
    requireArray(d->constants, d->constantCount);
    for (std::int32_t i = 0; i < d->constantCount; ++i) readText(d->constants[i].declaration);
    requireArray(d->sharedMethods, d->sharedMethodCount);
    readMethods(d->sharedMethods, d->sharedMethodCount);
}

// The host's entry points: On<E>::call for each, of E's own type.
template <Entry E>
struct On;

template <>
struct On<Entry::RegisterPluginVersion> {
    static void RBCALL call(std::int32_t version) {
        ++gRun.events;
        require(version == kPluginInterfaceVersion, "the interface version is 9");
        require(++gRun.announcements == 1, "announced once");
        require(gRun.classes == 0, "announced before any class");
        gRun.last = Last::Other;
    }
};

template <>
struct On<Entry::PluginRegisterClass> {
    static void RBCALL call(ClassDefinition* d) {
        ++gRun.events;
        // The core reads the version right before it hands each class on.
        double used = gRun.last == Last::VersionCall ? gRun.lastVersion : 0.0;
        require(gRun.classes < gRun.plugin->classes, "no more classes than the plug-in has");
        for (int i = 0; i < gRun.classes; ++i) require(gRun.registered[i] != d, "each class once");
        gRun.registered[gRun.classes++] = d;
        readClass(d, used < 5.9);
        if (gRun.fallback < 2006.04) require(!d->sharedMethods, "an old host gets no shared methods");
        gRun.last = Last::Other;
    }
};

template <>
struct On<Entry::PluginRegisterMethod> {
    static void RBCALL call(MethodDefinition* m) {
        ++gRun.events;
        require(gRun.fallback < 2006.04, "global methods only on old hosts");
        readText(m->declaration);
        const char* text = m->declaration;
        std::size_t length = std::strlen(text);
        require(std::strstr(text, "QVX_") != nullptr, "a global is named after its class");
        require(text[length + 1] == 0 && text[length + 2] == 0, "two zero bytes follow the text");
        require(!m->setter.word && m->function.word, "a global has a routine and no setter");
        ++gRun.globals;
        gRun.last = Last::Other;
    }
};

template <>
struct On<Entry::REALGetRBVersion> {
    static double RBCALL call() {
        ++gRun.events;
        double v = 2020.0;
        if (gRun.versionBytes >= sizeof v) {
            if (gRun.versionAt + sizeof v > gRun.versionBytes) gRun.versionAt = 0;
            std::memcpy(&v, gRun.versions + gRun.versionAt, sizeof v);
            gRun.versionAt += sizeof v;
        }
        if (!gRun.fallbackKnown) {
            gRun.fallbackKnown = true;
            gRun.fallback = v;
        }
        gRun.last = Last::VersionCall;
        gRun.lastVersion = v;
        return v;
    }
};

template <>
struct On<Entry::REALUnlockObject> {
    static void RBCALL call(REALobject) { violated("the release entry point is called at start-up"); }
};

void* RBCALL resolve(const char* name) {
    ++gRun.events;
    require(name, "a name is asked for");
    const Entry* found = host::entryNamed(name);
    require(found, "only the host's entry points are asked for");
    const Entry entry = *found;
    const auto e = static_cast<std::size_t>(entry);
    require(entry != Entry::REALUnlockObject, "the release entry point is not looked up at start-up");
    require(!gRun.answered[e], "an entry point once found is kept");
    int nth = ++gRun.asked[e];
    bool answer = gRun.from[e] != 0 && nth >= gRun.from[e];
    // The first ask for the version is the fallback's read: a miss settles
    // it at 0.0, an answer at what the call then gives.
    if (entry == Entry::REALGetRBVersion && !answer && !gRun.fallbackKnown) {
        gRun.fallbackKnown = true;
        gRun.fallback = 0.0;
    }
    gRun.answered[e] = answer && entry != Entry::RegisterPluginVersion;
    gRun.last = Last::Lookup;
    return answer ? host::entryAddress<On>(entry) : nullptr;
}

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(at + i < size ? data[at + i] : 0) << (8 * i);
    return w;
}

// How many classes a host that offers every entry point at once receives:
// what every such host must get. The library's data is put back after.
int classesOf(Plugin& plugin) {
    plugin.classes = kMaxClasses;
    gRun = {};
    gRun.plugin = &plugin;
    for (std::uint8_t& from : gRun.from) from = 1;
    plugin.main(&resolve);
    plugin.release();
    plugin.data.restore();
    return gRun.classes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (std::size_t i = 0; i < std::size(gPlugins); ++i) {
        gPlugins[i].name = kDeliverables[i];
        load(gPlugins[i], dir);
        gPlugins[i].classes = classesOf(gPlugins[i]);
        require(gPlugins[i].classes > 0 && gPlugins[i].classes <= kMaxClasses, "a library registers classes");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    Plugin& plugin = gPlugins[byte(0) % std::size(gPlugins)];
    plugin.data.restore();
    std::uint32_t heapFails = word(data, size, 7), zeroedFails = word(data, size, 11);
    plugin.allocations(heapFails, zeroedFails);

    gRun = {};
    gRun.plugin = &plugin;
    for (std::size_t e = 0; e < host::kEntryCount; ++e) gRun.from[e] = byte(2 + e);
    gRun.versions = size > 15 ? data + 15 : nullptr;
    gRun.versionBytes = size > 15 ? size - 15 : 0;

    if (byte(1) & 1) {
        plugin.main(nullptr);
    } else {
        plugin.main(&resolve);
        require(gRun.asked[static_cast<std::size_t>(Entry::RegisterPluginVersion)] == 1,
                "the announcement entry is asked for once");
        // A host that answers the class entry at once gets every class whose
        // legacy list could be had.
        bool wholeHost = gRun.from[static_cast<std::size_t>(host::Entry::PluginRegisterClass)] == 1;
        if (wholeHost && heapFails == 0) require(gRun.classes == plugin.classes, "every class arrives");
    }
    if (byte(1) & 2) {
        int before = gRun.events;
        plugin.main(&resolve);
        require(gRun.events == before, "a second start is ignored");
    }
    plugin.release();
    return 0;
}
