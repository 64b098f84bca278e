// Asking the system whether plug-in memory can be read, page by page: on
// Windows through its description of the address space, on Linux by having
// the kernel copy one byte of each page (it reports a fault as an error
// rather than raising it; the sanitizers see no access of ours).
#include "readable.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace simhost {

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
    const pid_t self = getpid();  // not cached: a forked child is another process
    for (std::uintptr_t at = start; at < end; at = (at | (page - 1)) + 1) {
        char byte;
        iovec local{&byte, 1};
        iovec remote{reinterpret_cast<void*>(at), 1};
        if (process_vm_readv(self, &local, 1, &remote, 1, 0) != 1) return false;
        if ((at | (page - 1)) + 1 == 0) break;  // the last page of the address space
    }
    return true;
#endif
}

}  // namespace simhost
