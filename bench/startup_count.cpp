// One start-up of a library, a .so or (mapped by a small loader) a DLL, on a
// host of a given version whose entry points only count. With a floor
// library, that library's start-up instead, handed ready records as many as
// the first library hands over. Prints the heap allocations made inside the
// start-up; under callgrind with --collect-atstart=no, the instructions
// counted are that start-up's alone.
//
//   startup_count [--free-resolver] LIBRARY VERSION [FLOOR]
//
// The resolver compares names with strcmp; with --free-resolver its own
// work is left out of the count, as if it cost nothing, so what remains is
// the library's and the entry points'. The count repeats on any machine: the
// allocator and the few C library functions start-up and the resolver call
// are this program's own simple ones (glibc's depend on the processor and on
// the state of the heap), and everything is bound before the count starts.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "counting_host.h"
#include "floor.h"
#include "loading.h"
#include "pe.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

bool gCounting;
int gAllocations;

// Start-up's blocks: never released, so a bump of the next free address.
alignas(16) unsigned char gArena[1 << 20];
std::size_t gUsed;

void* fromArena(std::size_t size) {
    ++gAllocations;
    if (size > sizeof gArena - gUsed) return nullptr;
    void* block = gArena + gUsed;
    gUsed += (size + 15) & ~std::size_t{15};
    return block;  // the arena is used once, so still zeroed
}

bool inArena(const void* p) { return p >= gArena && p < gArena + sizeof gArena; }

}  // namespace

// Every allocation and copy of the process comes here, the library's
// included; outside the count they go to the C library as usual.
extern "C" {
void* malloc(std::size_t size) { return gCounting ? fromArena(size) : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) {
    return gCounting ? fromArena(count * size) : __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    gAllocations += gCounting;
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (!inArena(p)) __libc_free(p);
}
// Plain loops, kept from being turned back into calls of themselves.
#if defined(__clang__)
#define PLAIN_LOOPS __attribute__((no_builtin))
#else
#define PLAIN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
PLAIN_LOOPS void* memcpy(void* to, const void* from, std::size_t size) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < size; ++i) out[i] = in[i];
    return to;
}
PLAIN_LOOPS std::size_t strlen(const char* text) noexcept {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}
PLAIN_LOOPS int strcmp(const char* a, const char* b) noexcept {
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
}

namespace {

__attribute__((stdcall)) void* globalAlloc(unsigned, std::size_t size) { return fromArena(size); }

// What a DLL's start-up may import; the rest are bound to a stub that names
// them if called.
const std::vector<pe::Import> kOffered = {
    {"KERNEL32.dll", "GlobalAlloc", reinterpret_cast<void*>(&globalAlloc)},
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&malloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&calloc)},
    {"msvcrt.dll", "memcpy", reinterpret_cast<void*>(&memcpy)},
    {"msvcrt.dll", "strlen", reinterpret_cast<void*>(&strlen)},
};

// The same resolver, its own instructions out of the count.
void* RBCALL uncountedResolve(const char* name) {
    CALLGRIND_TOGGLE_COLLECT;
    void* entry = counting::resolve(name);
    CALLGRIND_TOGGLE_COLLECT;
    return entry;
}

struct Library {
    loading::PluginMain main;
    FloorHandOverFn* handOver;
};

// A fresh copy, with its state as loaded.
Library load(const std::string& path) {
    void* main;
    void* handOver;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dll") == 0) {
        auto* image = new pe::Image(path, kOffered);
        main = image->symbol("REALPluginMain");
        handOver = image->symbol("FloorHandOver");
    } else {
        void* module = loading::openCopy(path);
        main = dlsym(module, "REALPluginMain");
        handOver = dlsym(module, "FloorHandOver");
    }
    if (!main) pe::fail(path, "no REALPluginMain");
    return {reinterpret_cast<loading::PluginMain>(main), reinterpret_cast<FloorHandOverFn*>(handOver)};
}

// The floor's records: those the library handed over, with methods of its
// own in the four-word layout for an old host's copy to read, and each
// global method as its shared method before the class name was joined on.
struct Ready {
    std::vector<ClassDefinition> classes;
    std::vector<std::vector<MethodDefinition>> methods;
    std::vector<FloorGlobal> globals;
};

Ready readyRecords() {
    const counting::Handed& h = counting::gHanded;
    Ready r;
    for (int i = 0; i < h.classes; ++i) {
        r.classes.push_back(*h.classList[i]);
        r.methods.emplace_back(static_cast<std::size_t>(h.classList[i]->methodCount));
    }
    for (std::size_t i = 0; i < r.classes.size(); ++i) r.classes[i].methods = r.methods[i].data();
    for (int i = 0; i < h.globals; ++i) {
        const char* name = h.classList[h.ownerOf[i]]->name;
        MethodDefinition m = *h.globalList[i];
        m.declaration += std::strlen(name) + 1;
        r.globals.push_back({name, m});
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: startup_count [--free-resolver] LIBRARY VERSION [FLOOR]\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", usage);
        return 0;
    }
    HostResolver counted = &counting::resolve;
    if (argc > 1 && std::strcmp(argv[1], "--free-resolver") == 0) {
        counted = &uncountedResolve;
        --argc, ++argv;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "startup_count: %s", usage);
        return 2;
    }
    std::string path = argv[1];
    counting::gVersion = std::strtod(argv[2], nullptr);

    // A first copy tells what a start-up hands over; its start also binds
    // whatever this program calls inside the count.
    load(path).main(&counting::resolve);
    Ready ready = readyRecords();
    Library library = load(argc > 3 ? argv[3] : path);
    if (argc > 3) {
        if (!library.handOver) pe::fail(argv[3], "no FloorHandOver");
        library.handOver(ready.classes.data(), static_cast<std::int32_t>(ready.classes.size()),
                         ready.globals.data(), static_cast<std::int32_t>(ready.globals.size()));
    }

    counting::reset();
    gAllocations = 0;
    gCounting = true;
    CALLGRIND_TOGGLE_COLLECT;
    library.main(counted);
    CALLGRIND_TOGGLE_COLLECT;
    gCounting = false;
    std::printf("%s %s%s: %d classes, %d globals, %d allocations\n", argv[1], argv[2], argc > 3 ? " floor" : "",
                counting::gHanded.classes, counting::gHanded.globals, gAllocations);
    return 0;
}
