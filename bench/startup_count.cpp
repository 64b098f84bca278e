// One start-up of a deliverable, or of the baseline handing the same number
// of ready records, on a host of a given version whose entry points only
// count. Prints the heap allocations made inside it; under callgrind with
// --collect-atstart=no, the instructions counted are that start-up's alone.
//
//   startup_count Faultra 2020 [baseline]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counting_host.h"
#include "loading.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
bool gCounting;
int gAllocations;
}  // namespace

// Every allocation of the process comes here, the library's included.
extern "C" void* malloc(std::size_t size) {
    gAllocations += gCounting;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    gAllocations += gCounting;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    gAllocations += gCounting;
    return __libc_realloc(p, size);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_count Faultra|Lumivex|Glyphora|Rostavo VERSION [baseline]\n");
        return 2;
    }
    std::string path = loading::besideProgram(std::string(argv[1]) + ".so");
    counting::gVersion = std::strtod(argv[2], nullptr);
    bool asBaseline = argc > 3 && std::strcmp(argv[3], "baseline") == 0;

    // A first copy tells how many records a start-up hands over.
    counting::reset(1, 64, 64);
    loading::loadCopy(path)(&counting::resolve);
    counting::Ready ready;
    ready.classes.resize(static_cast<std::size_t>(counting::gCounts.classes));
    ready.globals.resize(static_cast<std::size_t>(counting::gCounts.globals));

    loading::PluginMain main = loading::loadCopy(path);
    counting::reset(1, 64, 64);
    gAllocations = 0;
    gCounting = true;
    CALLGRIND_TOGGLE_COLLECT;
    if (asBaseline)
        counting::baselineStart(&counting::resolve, &ready);
    else
        main(&counting::resolve);
    CALLGRIND_TOGGLE_COLLECT;
    gCounting = false;
    std::printf("%s %s %s: %d classes, %d globals, %d allocations\n", argv[1], argv[2],
                asBaseline ? "baseline" : "start-up", counting::gCounts.classes, counting::gCounts.globals,
                gAllocations);
    return 0;
}
