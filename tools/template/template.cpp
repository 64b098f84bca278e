// The placeholder template: the core with no classes of its own. The DLL
// writer (tools/dll_writer.cpp) appends a library's records and routines
// to a copy of it and points the slot at them; the start routine registers
// whatever the slot points at, nothing in the template itself.
#include <cstddef>

#include "image.h"
#include "plugin.h"
#include "trace.h"

namespace {

struct Image {
    const char* library;
    ClassDefinition* const* classes;
    std::int32_t classCount;
    MethodDefinition* globals;
    std::int32_t globalCount;
#if defined(PLUGIN_TRACING)
    trace::Site* sites;
#else
    void* sites;
#endif
    const std::uint8_t* kinds;
};

#if defined(PLUGIN_TRACING)
extern "C" void RBCALL placeholderCalled(std::uint32_t index);
#define PLACEHOLDER_TRACER &placeholderCalled
#else
#define PLACEHOLDER_TRACER nullptr
#endif

struct Slot {
    char mark[sizeof placeholder_image::kMark];
    const Image* image;
    void(RBCALL* tracer)(std::uint32_t);
};

// Writable and initialised, so that it lies in .data with the mark, and
// kept (used) although nothing here writes it.
[[gnu::used]] constinit Slot gSlot = {{'R', 'B', 'P', 'l', 'a', 'c', 'e', 'h', 'o', 'l', 'd', 'e', 'r', '/', '1'},
                                      nullptr, PLACEHOLDER_TRACER};

// Read through a volatile: the compiler sees only the null of the template
// and would otherwise fold the whole start routine away.
const Image* image() { return *static_cast<const Image* const volatile*>(&gSlot.image); }

#if UINTPTR_MAX == 0xFFFFFFFFu
namespace layout = placeholder_image;
static_assert(sizeof(Slot) == layout::kSlotSize && offsetof(Slot, image) == layout::kSlotImage &&
              offsetof(Slot, tracer) == layout::kSlotTracer);
static_assert(sizeof(Image) == layout::kImageSize && offsetof(Image, library) == layout::kLibrary &&
              offsetof(Image, classes) == layout::kClasses && offsetof(Image, classCount) == layout::kClassCount &&
              offsetof(Image, globals) == layout::kGlobals && offsetof(Image, globalCount) == layout::kGlobalCount &&
              offsetof(Image, sites) == layout::kSites && offsetof(Image, kinds) == layout::kKinds);
#if defined(PLUGIN_TRACING)
static_assert(sizeof(trace::Site) == layout::kSiteSize && offsetof(trace::Site, routine) == layout::kSiteRoutine);
#endif
#endif

}  // namespace

void RegisterPluginClasses() {
    const Image* in = image();
    if (!in) return;
    RegisterClasses(in->classes, in->classCount);
    RegisterGlobalMethods(in->globals, in->globalCount);
}

#if defined(PLUGIN_TRACING)
// Each routine's thunk hands over its index and gives its zero after.
extern "C" void RBCALL placeholderCalled(std::uint32_t index) {
    const Image* in = image();
    trace::Site& site = in->sites[index];
    if (site.calls.fetch_add(1, std::memory_order_relaxed) == 0)
        trace::firstCall(site, site.routine, static_cast<Kind>(in->kinds[index]), nullptr, nullptr);
}

const char* trace::libraryName() {
    const Image* in = image();
    return in ? in->library : "placeholder template";
}
#endif
