// The placeholder template: the core with no classes of its own. The DLL
// writer (tools/dll_writer.cpp) appends a library's records and routines
// to a copy of it and fills the slot in; the start routine registers
// whatever the slot names, nothing in the template itself.
#include <cstddef>

#include "image.h"
#include "plugin.h"
#include "trace.h"

#if defined(PLUGIN_TRACING)
extern "C" void RBCALL placeholderCalled(std::uint32_t index);
#define PLACEHOLDER_TRACER &placeholderCalled
#else
#define PLACEHOLDER_TRACER nullptr
#endif

struct PlaceholderSlot {
    char mark[sizeof placeholder_image::kMark];
    const char* library;
    ClassDefinition* classes;  // side by side, the first; null for none
    ClassDefinition* classesLast;
    MethodDefinition* globals;
    std::int32_t globalCount;
#if defined(PLUGIN_TRACING)
    trace::Site* sites;
#else
    void* sites;
#endif
    const std::uint8_t* kinds;
    void(RBCALL* tracer)(std::uint32_t);
};

// Writable and initialised, so that it lies in .data with the mark. Seen
// from outside the code the optimiser sees (externally visible), so that it
// reads the words the writer fills in rather than fold the template's nulls,
// and the whole start routine with them; read plainly, so that each word
// stays where it lies until it is needed.
extern "C" {
[[gnu::used, gnu::externally_visible]] constinit PlaceholderSlot gPlaceholderSlot = {
    {'R', 'B', 'P', 'l', 'a', 'c', 'e', 'h', 'o', 'l', 'd', 'e', 'r', '/', '2'},
    nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, PLACEHOLDER_TRACER};
}

#if UINTPTR_MAX == 0xFFFFFFFFu
namespace layout = placeholder_image;
static_assert(sizeof(PlaceholderSlot) == layout::kSlotSize && offsetof(PlaceholderSlot, library) == layout::kLibrary &&
              offsetof(PlaceholderSlot, classes) == layout::kClasses &&
              offsetof(PlaceholderSlot, classesLast) == layout::kClassesLast &&
              offsetof(PlaceholderSlot, globals) == layout::kGlobals &&
              offsetof(PlaceholderSlot, globalCount) == layout::kGlobalCount &&
              offsetof(PlaceholderSlot, sites) == layout::kSites && offsetof(PlaceholderSlot, kinds) == layout::kKinds &&
              offsetof(PlaceholderSlot, tracer) == layout::kTracer);
#if defined(PLUGIN_TRACING)
static_assert(sizeof(trace::Site) == layout::kSiteSize && offsetof(trace::Site, routine) == layout::kSiteRoutine);
#endif
#endif

void RegisterPluginClasses() {
    RegisterClassRecords(gPlaceholderSlot.classes, gPlaceholderSlot.classesLast);
    if (gPlaceholderSlot.globalCount > 0) RegisterGlobalMethods(gPlaceholderSlot.globals, gPlaceholderSlot.globalCount);
}

#if defined(PLUGIN_TRACING)
// Each routine's thunk hands over its index and gives its zero after.
extern "C" void RBCALL placeholderCalled(std::uint32_t index) {
    trace::Site& site = gPlaceholderSlot.sites[index];
    if (site.calls.fetch_add(1, std::memory_order_relaxed) == 0)
        trace::firstCall(site, site.routine, static_cast<Kind>(gPlaceholderSlot.kinds[index]), nullptr, nullptr);
}

const char* trace::libraryName() {
    const char* library = gPlaceholderSlot.library;
    return library ? library : "placeholder template";
}
#endif
