// A fault in a child on Windows: an exception no one handles, or one the
// loader would hide at unload, comes back as a report of where it happened.
#include "faults.h"

#include <cstdio>
#include <windows.h>

#include "isolation.h"

namespace isolation::faults {
namespace {

// Only the host's private copies are named, each under the user's file name.
void place(char* out, std::size_t size, std::uintptr_t address) {
    char file[1024] = "";
    std::uintptr_t base = 0;
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module) &&
        module != GetModuleHandleW(nullptr)) {
        wchar_t name[MAX_PATH];
        const DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
        const int made = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(n), file, sizeof file - 1, nullptr, nullptr);
        file[made > 0 ? made : 0] = '\0';
        base = reinterpret_cast<std::uintptr_t>(module);
    }
    describe(out, size, address, file, base);
}

LONG WINAPI onException(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    char at[300], text[800];
    place(at, sizeof at, reinterpret_cast<std::uintptr_t>(r->ExceptionAddress));
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        char target[300];
        place(target, sizeof target, r->ExceptionInformation[1]);
        const char* how = r->ExceptionInformation[0] == 0 ? "reading" : r->ExceptionInformation[0] == 1 ? "writing"
                                                                                                       : "executing";
        std::snprintf(text, sizeof text, "access violation %s %s at %s", how, target, at);
    } else {
        std::snprintf(text, sizeof text, "exception 0x%08lx at %s", static_cast<unsigned long>(r->ExceptionCode), at);
    }
    report(text, kCrashed);
}

// The loader runs a library's unload under a handler of its own that hides
// a fault: seen first, the fault is reported all the same.
LONG WINAPI onUnloadException(EXCEPTION_POINTERS* e) {
    switch (e->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_STACK_OVERFLOW: return onException(e);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void guard() {
    nameCopies(GetCurrentProcessId());
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onException);
}

void guardUnload() { AddVectoredExceptionHandler(1, &onUnloadException); }

}  // namespace isolation::faults
