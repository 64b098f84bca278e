// The tracing flavour: every member routine reports its first call and counts
// the later ones, and start-up reports what the host said and what was
// adapted to it. Built with PLUGIN_TRACING only; in the shipped libraries
// PLUGIN_TRACE(...) is nothing.
#pragma once

#if defined(PLUGIN_TRACING)

#include <atomic>
#include <cstdint>

#include "decl.h"

#define PLUGIN_TRACE(...) __VA_ARGS__

// Where the reports go, one line a call: OutputDebugStringA on Windows,
// standard error on Linux. Tests replace it to read them.
struct TraceSink {
    void (*write)(const char* line);
};
extern TraceSink gTraceSink;

namespace trace {

// One per routine, in static storage: the instance data stays untouched.
struct Site {
    std::atomic<std::uint32_t> calls;
    std::uintptr_t routine;
    Site* next;
};

// The first call of a site: reported now, and remembered for the counts.
void firstCall(Site& site, std::uintptr_t routine, Kind kind, const char* outcome, const char* more);

template <class R, class... Args>
constexpr Kind resultOf(R(RBCALL*)(Args...)) {
    return kindOf<R>;
}

// A call of the routine Fn. The report names the entries that hold Fn and
// what it gave: `outcome` (else the zero value of its result), then `more`.
template <auto Fn>
void called(const char* outcome = nullptr, const char* more = nullptr) {
    constinit static Site site{};
    if (site.calls.fetch_add(1, std::memory_order_relaxed) == 0)
        firstCall(site, reinterpret_cast<std::uintptr_t>(Fn), resultOf(Fn), outcome, more);
}

// Start-up, as the core goes through it.
enum class Adaptation : std::uint8_t { LegacyMethods, ClassLeftOut, SharedAsGlobal, GlobalLeftOut };
void registering(const ClassDefinition* definition);  // before anything is adapted
void versionRead(bool answered, double version);
void adapted(Adaptation what, const char* className, const char* declaration = nullptr);
void started();
// The counts, when the library is unloaded.
void unloaded();

// The name that heads every report: PLUGIN_NAME where the build gives one,
// else the library's own, from its data (the placeholder template's).
const char* libraryName();

}  // namespace trace

#else
#define PLUGIN_TRACE(...)
#endif
