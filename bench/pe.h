// A small loader of 32-bit Windows DLLs into a 32-bit Linux process, so that
// a DLL's own code can be counted like a .so's: it maps the sections, applies
// the base relocations and binds each import by name to a function the
// caller offers. An import nobody offers is bound to a stub that names it and
// ends the process if it is ever called. The DLL's entry point is not run:
// the code under measurement needs nothing it sets up (records are constant
// initialised, there are no constructors). Both sides use the C calling
// convention for everything start-up calls, except the Windows API's stdcall.
#pragma once

#include <sys/mman.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pe {

struct Import {
    const char* library;  // compared without regard to case, as Windows does
    const char* name;
    void* address;
};

[[noreturn]] inline void fail(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, path.c_str(), what.c_str());
    std::exit(2);
}

namespace detail {

template <class T>
T read(const std::vector<unsigned char>& bytes, std::size_t offset, const std::string& path) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) fail(path, "truncated");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

inline void unoffered(const char* name) {
    std::fprintf(stderr, "%s: the library called %s, which this loader does not offer\n",
                 program_invocation_short_name, name);
    std::_Exit(3);
}

// push name; mov eax, unoffered; call eax
// The name is kept in `names`, whose elements never move.
inline void* trap(std::string name, std::deque<std::string>& names) {
    names.push_back(std::move(name));
    const std::string* text = &names.back();
    auto* code = static_cast<unsigned char*>(
        mmap(nullptr, 16, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (code == MAP_FAILED) fail(names.back(), "cannot map a stub");
    auto word = [&](unsigned char* at, std::uintptr_t value) { std::memcpy(at, &value, 4); };
    code[0] = 0x68;
    word(code + 1, reinterpret_cast<std::uintptr_t>(text->c_str()));
    code[5] = 0xB8;
    word(code + 6, reinterpret_cast<std::uintptr_t>(&unoffered));
    code[10] = 0xFF;
    code[11] = 0xD0;
    return code;
}

inline bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

}  // namespace detail

class Image {
public:
    // Maps a fresh copy: its writable data as in the file.
    Image(const std::string& path, const std::vector<Import>& offered) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(path, "cannot read");
        std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        using detail::read;
        if (read<std::uint16_t>(file, 0, path) != 0x5A4D) fail(path, "not an MZ file");
        std::uint32_t header = read<std::uint32_t>(file, 0x3C, path);
        if (read<std::uint32_t>(file, header, path) != 0x4550) fail(path, "no PE header");
        if (read<std::uint16_t>(file, header + 4, path) != 0x14C) fail(path, "not a 32-bit x86 image");
        std::uint16_t sections = read<std::uint16_t>(file, header + 6, path);
        std::uint16_t optionalSize = read<std::uint16_t>(file, header + 20, path);
        std::size_t optional = header + 24;
        if (read<std::uint16_t>(file, optional, path) != 0x10B) fail(path, "not a PE32 image");
        std::uint32_t imageBase = read<std::uint32_t>(file, optional + 28, path);
        size_ = read<std::uint32_t>(file, optional + 56, path);
        std::uint32_t headersSize = read<std::uint32_t>(file, optional + 60, path);
        std::uint32_t directories = read<std::uint32_t>(file, optional + 92, path);
        if (headersSize > file.size() || headersSize > size_) fail(path, "headers larger than the image");
        auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) {
            rva = size = 0;
            if (index >= directories) return;
            rva = read<std::uint32_t>(file, optional + 96 + 8 * index, path);
            size = read<std::uint32_t>(file, optional + 100 + 8 * index, path);
        };

        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) fail(path, "cannot map the image");
        base_ = static_cast<unsigned char*>(mapped);
        std::memcpy(base_, file.data(), headersSize);
        std::size_t table = optional + optionalSize;
        for (std::uint16_t i = 0; i < sections; ++i) {
            std::size_t s = table + 40 * i;
            std::uint32_t virtualSize = read<std::uint32_t>(file, s + 8, path);
            std::uint32_t address = read<std::uint32_t>(file, s + 12, path);
            std::uint32_t rawSize = read<std::uint32_t>(file, s + 16, path);
            std::uint32_t rawOffset = read<std::uint32_t>(file, s + 20, path);
            std::uint32_t copied = rawSize < virtualSize || virtualSize == 0 ? rawSize : virtualSize;
            if (rawOffset > file.size() || file.size() - rawOffset < copied) fail(path, "section past the file");
            std::memcpy(at(address, copied), file.data() + rawOffset, copied);
        }

        std::uint32_t rva, size;
        directory(5, rva, size);
        std::uint32_t delta = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base_)) - imageBase;
        for (std::uint32_t block = 0; block + 8 <= size;) {
            std::uint32_t page = word(rva + block), blockSize = word(rva + block + 4);
            if (blockSize < 8 || blockSize > size - block) fail(path, "bad relocation block");
            for (std::uint32_t e = 8; e + 2 <= blockSize; e += 2) {
                std::uint16_t entry;
                std::memcpy(&entry, at(rva + block + e, 2), 2);
                if (entry >> 12 == 0) continue;
                if (entry >> 12 != 3) fail(path, "relocation of a kind other than 32-bit");
                std::uint32_t target = page + (entry & 0xFFF);
                setWord(target, word(target) + delta);
            }
            block += blockSize;
        }

        directory(1, rva, size);
        for (std::uint32_t d = rva; size && word(d + 12); d += 20) {
            const char* library = text(word(d + 12));
            std::uint32_t lookup = word(d) ? word(d) : word(d + 16), bound = word(d + 16);
            for (std::uint32_t i = 0; word(lookup + 4 * i); ++i) {
                std::uint32_t entry = word(lookup + 4 * i);
                if (entry & 0x80000000u) fail(path, std::string("import by ordinal from ") + library);
                const char* name = text(entry + 2);
                void* address = nullptr;
                for (const Import& o : offered)
                    if (detail::sameName(o.library, library) && std::strcmp(o.name, name) == 0) address = o.address;
                if (!address) address = detail::trap(std::string(library) + "!" + name, unoffered_);
                setWord(bound + 4 * i, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)));
            }
        }

        directory(0, exports_, exportsSize_);
    }

    // The export of that name, or null.
    void* symbol(const char* name) const {
        if (!exportsSize_) return nullptr;
        std::uint32_t names = word(exports_ + 24), functions = word(exports_ + 28);
        std::uint32_t nameTable = word(exports_ + 32), ordinals = word(exports_ + 36);
        for (std::uint32_t i = 0; i < names; ++i) {
            if (std::strcmp(text(word(nameTable + 4 * i)), name) != 0) continue;
            std::uint16_t ordinal;
            std::memcpy(&ordinal, at(ordinals + 2 * i, 2), 2);
            if (ordinal >= word(exports_ + 20)) fail(path_, "export ordinal out of range");
            return base_ + word(functions + 4 * ordinal);
        }
        return nullptr;
    }

private:
    unsigned char* at(std::uint32_t rva, std::uint32_t size) const {
        if (rva > size_ || size_ - rva < size) fail(path_, "address outside the image");
        return base_ + rva;
    }
    std::uint32_t word(std::uint32_t rva) const {
        std::uint32_t w;
        std::memcpy(&w, at(rva, 4), 4);
        return w;
    }
    void setWord(std::uint32_t rva, std::uint32_t w) { std::memcpy(at(rva, 4), &w, 4); }
    const char* text(std::uint32_t rva) const {
        const char* t = reinterpret_cast<const char*>(at(rva, 1));
        if (!std::memchr(t, 0, size_ - rva)) fail(path_, "unterminated name");
        return t;
    }

    std::string path_;
    unsigned char* base_ = nullptr;
    std::uint32_t size_ = 0, exports_ = 0, exportsSize_ = 0;
    std::deque<std::string> unoffered_;
};

}  // namespace pe
