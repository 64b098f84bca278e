// Inside a child: where it is, and the handlers that turn a fault there
// into a one-line report of that place (faults_posix.cpp, faults_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace isolation::faults {

// Where the child is, "PATH\tPHASE": fixed storage, so that a handler
// allocates nothing, in a page the parent reads after a signal or a timeout.
// `timedOut` is set by a Windows child's own watch as it ends the child, so
// that its exit status alone never passes for a timeout.
struct Where {
    char text[512];
    volatile std::uint32_t timedOut;
};
// This process's own until a child is given the page it shares with its parent.
extern Where gOwnWhere;
extern Where* gWhere;

// The phase of the library last entered, its path kept.
void enterPhase(const char* phase);

// Names the folder of this child's private copies (by its process id): a
// fault is placed in a library only when it lies in one of those.
void nameCopies(unsigned long process);
// "Quillmark.so+0x1a2b" for an address within `file` loaded at `base`, when
// that is one of the host's private copies, else the address.
void describe(char* out, std::size_t size, std::uintptr_t address, const char* file, std::uintptr_t base);

// Fault handlers for plug-in code, installed in a child before any runs.
void guard();
// On Windows, once the work is done: the loader runs a library's unload
// under a handler of its own that would hide a fault there.
void guardUnload();

// The report of `text` where the child is, in one piece; then the child ends with `status`.
[[noreturn]] void report(const char* text, int status);

}  // namespace isolation::faults
