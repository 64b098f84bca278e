// The writable data of a loaded plug-in library, kept as it was at load and
// copied back on demand: a start-up changes its records and binding state
// in place, so this gives a fresh start without loading the library again.
#pragma once

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WRITABLE_UNCHECKED 1
#endif
#endif

namespace writable {

#if defined(WRITABLE_UNCHECKED)
// Unchecked and inlined, so that no intercepted memcpy is called: the data
// holds the sanitizer's redzones between globals.
__attribute__((no_sanitize("address"))) inline void copy(unsigned char* to, const unsigned char* from,
                                                          std::size_t size) {
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) __builtin_memcpy_inline(to + i, from + i, kBlock);
    volatile unsigned char* out = to;
    for (; i < size; ++i) out[i] = from[i];
}
#else
inline void copy(unsigned char* to, const unsigned char* from, std::size_t size) { std::memcpy(to, from, size); }
#endif

class Data {
public:
    // The loaded library that holds this address (its entry, say); empty
    // when none does.
    static Data of(const void* address) {
        Data d;
        d.address_ = reinterpret_cast<std::uintptr_t>(address);
        dl_iterate_phdr(collect, &d);
        return d;
    }
    bool empty() const { return segments_.empty(); }
    std::size_t size() const {
        std::size_t n = 0;
        for (const Segment& s : segments_) n += s.pristine.size();
        return n;
    }
    void restore() {
        for (Segment& s : segments_) copy(s.start, s.pristine.data(), s.pristine.size());
    }

private:
    struct Segment {
        unsigned char* start;
        std::vector<unsigned char> pristine;
    };

    // The writable segments less the part that turns read-only after
    // relocation.
    static int collect(dl_phdr_info* info, std::size_t, void* self) {
        auto* d = static_cast<Data*>(self);
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& h = info->dlpi_phdr[i];
            std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
            holds |= h.p_type == PT_LOAD && d->address_ >= start && d->address_ < start + h.p_memsz;
        }
        if (!holds) return 0;
        std::uintptr_t relroEnd = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO)
                relroEnd = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& h = info->dlpi_phdr[i];
            if (h.p_type != PT_LOAD || !(h.p_flags & PF_W)) continue;
            std::uintptr_t start = info->dlpi_addr + h.p_vaddr, end = start + h.p_memsz;
            if (relroEnd > start && relroEnd < end) start = relroEnd;
            Segment s{reinterpret_cast<unsigned char*>(start), std::vector<unsigned char>(end - start)};
            copy(s.pristine.data(), s.start, s.pristine.size());
            d->segments_.push_back(std::move(s));
        }
        return 1;
    }

    std::uintptr_t address_ = 0;
    std::vector<Segment> segments_;
};

}  // namespace writable
