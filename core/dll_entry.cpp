// The DLL's entry point, in place of the compiler runtime's start-up code.
#include <windows.h>

#include "trace.h"

// The loader applies the base relocations itself, and the library has
// nothing of its own to set up or tear down: its tables are constant
// initialised, there are no constructors or destructors, no thread-local
// data and no C runtime state. So loading, unloading and thread start and
// end only need to be allowed.
// The tracing flavour compiles its own copy, which reports its counts as the
// library is unloaded; there link-time optimisation sees it among the
// library's code, and only the linker's -e names it, so it is kept outright.
extern "C" [[gnu::used, gnu::externally_visible]] BOOL WINAPI PluginDllEntry(HINSTANCE, [[maybe_unused]] DWORD reason, LPVOID) {
    PLUGIN_TRACE(if (reason == DLL_PROCESS_DETACH) trace::unloaded());
    return TRUE;
}
