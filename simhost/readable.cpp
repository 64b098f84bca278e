// Asking the system whether plug-in memory can be read, page by page: on
// Windows through its description of the address space, on Linux by having
// the kernel copy one byte of each page, to ourselves or, where a sandbox
// refuses that, into a pipe (either reports a fault as an error rather than
// raising it; the sanitizers see no access of ours).
#include "readable.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace simhost {

#if !defined(_WIN32)
namespace {

enum class Copy { Done, Fault, Refused };

// The kernel copies a byte from this process to itself. A sandbox (seccomp)
// may refuse the call, which then says nothing about the address.
Copy kernelCopy(std::uintptr_t at, pid_t self) {
    char byte;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(at), 1};
    if (process_vm_readv(self, &local, 1, &remote, 1, 0) == 1) return Copy::Done;
    return errno == EFAULT ? Copy::Fault : Copy::Refused;
}

// The other way the kernel reads memory for us: writing the byte into a pipe
// of our own fails with EFAULT where it cannot be read. Raw system calls, so
// that the sanitizers' interceptors do not look at the plug-in's bytes.
struct Pipe {
    pid_t owner = 0;  // a forked child makes its own: the two would share one
    int ends[2] = {-1, -1};
};

bool pipeCopy(std::uintptr_t at, pid_t self) {
    static Pipe pipe;
    if (pipe.owner != self) {
        if (pipe.ends[0] >= 0) {
            syscall(SYS_close, pipe.ends[0]);
            syscall(SYS_close, pipe.ends[1]);
        }
        pipe = {self, {-1, -1}};
        if (::pipe2(pipe.ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    }
    if (syscall(SYS_write, pipe.ends[1], reinterpret_cast<const void*>(at), 1) != 1) return false;
    char byte;
    return syscall(SYS_read, pipe.ends[0], &byte, 1) == 1;
}

}  // namespace
#endif

bool readable(const void* address, std::size_t size) {
    if (size == 0) return true;
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (!start || start + size < start) return false;
    const std::uintptr_t end = start + size;
#if defined(_WIN32)
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    for (std::uintptr_t at = start; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region)) return false;
        if (region.State != MEM_COMMIT || !(region.Protect & kReadable) || (region.Protect & PAGE_GUARD))
            return false;
        std::uintptr_t next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at) return false;
        at = next;
    }
    return true;
#else
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whether the kernel copy works here, tried once per process on a byte
    // that is surely readable; a refusal met later switches too.
    static pid_t tested = 0;
    static bool byPipe = false;
    static const char probe = 0;
    const pid_t self = getpid();  // not cached: a forked child is another process
    if (tested != self) {
        tested = self;
        byPipe = kernelCopy(reinterpret_cast<std::uintptr_t>(&probe), self) != Copy::Done;
    }
    for (std::uintptr_t at = start; at < end; at = (at | (page - 1)) + 1) {
        Copy copy = byPipe ? Copy::Refused : kernelCopy(at, self);
        if (copy == Copy::Refused) {
            byPipe = true;
            copy = pipeCopy(at, self) ? Copy::Done : Copy::Fault;
        }
        if (copy == Copy::Fault) return false;
        if ((at | (page - 1)) + 1 == 0) break;  // the last page of the address space
    }
    return true;
#endif
}

}  // namespace simhost
