// A fault in a child on Linux: a signal, or a sanitizer's report, comes back
// as a report of where it happened.
#include "faults.h"

#include <cstdio>
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include "isolation.h"

// Built with AddressSanitizer: its report ends the child through our report too.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define HAVE_SANITIZER_INTERFACE 1
#endif

namespace isolation::faults {
namespace {

// Only the host's private copies are named, each under the user's file name.
void place(char* out, std::size_t size, std::uintptr_t address) {
    Dl_info info{};
    if (address && dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fname)
        describe(out, size, address, info.dli_fname, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    else
        describe(out, size, address, "", 0);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
    }
    return "signal";
}

void onSignal(int signal, siginfo_t* info, void* context) {
    char at[300] = "", target[300], text[800];
    std::uintptr_t pc = 0;
#if defined(__i386__)
    pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
    (void)context;
#endif
    place(at, sizeof at, pc);
    if (signal == SIGSEGV || signal == SIGBUS) {
        place(target, sizeof target, reinterpret_cast<std::uintptr_t>(info->si_addr));
        std::snprintf(text, sizeof text, "%s accessing %s at %s", signalName(signal), target, at);
    } else {
        std::snprintf(text, sizeof text, "%s at %s", signalName(signal), at);
    }
    report(text, kCrashed);
}

#if defined(HAVE_SANITIZER_INTERFACE)
void onSanitizerDeath() { report("a sanitizer report (above)", kCrashed); }
#endif

}  // namespace

void guard() {
    nameCopies(static_cast<unsigned long>(getpid()));
    // Its own stack, so that a runaway recursion is reported too.
    static char stack[1 << 16];
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = sizeof stack;
    sigaltstack(&alt, nullptr);
    struct sigaction action{};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigaction(s, &action, nullptr);
#if defined(HAVE_SANITIZER_INTERFACE)
    __sanitizer_set_death_callback(&onSanitizerDeath);
#endif
}

}  // namespace isolation::faults
