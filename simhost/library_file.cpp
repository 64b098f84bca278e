// Looking at a file before the system loader does: what keeps it from being
// a library for this host (missing, empty, truncated, another architecture).
#include "library_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "paths.h"

namespace simhost {

std::string unfit(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = pathOf(path);
    fs::file_status status = fs::status(file, ec);
    // Another reason than a name that is not there: a name too long, a
    // folder that may not be searched.
    if (ec && status.type() == fs::file_type::none) return "cannot be looked at: " + ec.message();
    if (!fs::exists(status)) return "no such file";
    if (fs::is_directory(status)) return "a directory, not a library";
    if (!fs::is_regular_file(status)) return "not a regular file";
    std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return "cannot be read: " + ec.message();
    if (size == 0) return "an empty file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot be opened";
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 1 << 20)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= bytes.size() ? std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 : 0;
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= bytes.size() ? u16(at) | u16(at + 2) << 16 : 0;
    };
    const std::string truncated = "truncated (" + std::to_string(size) + " bytes)";
    auto within = [&](std::uint64_t offset, std::uint64_t length) { return offset + length <= size; };
    if (bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
        if (bytes.size() < 52) return truncated;
        if (bytes[4] != 1) return "built for another architecture (64-bit ELF)";
        if (bytes[5] != 1) return "built for another architecture (big-endian ELF)";
        if (u16(18) != 3) return "built for another architecture (ELF machine " + std::to_string(u16(18)) + ")";
        if (u16(16) != 3) return "not a shared library (ELF type " + std::to_string(u16(16)) + ")";
        std::uint32_t phoff = u32(28), shoff = u32(32), phentsize = u16(42), phnum = u16(44);
        if (!within(phoff, std::uint64_t(phentsize) * phnum) || phoff + phentsize * phnum > bytes.size())
            return truncated;
        if (shoff && !within(shoff, std::uint64_t(u16(46)) * u16(48))) return truncated;
        for (std::uint32_t i = 0; i < phnum; ++i) {
            std::size_t h = phoff + i * phentsize;
            if (u32(h) == 1 && !within(u32(h + 4), u32(h + 16))) return truncated;  // PT_LOAD
        }
#if defined(_WIN32)
        return "a Linux library, not a Windows DLL";
#else
        return "";
#endif
    }
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        std::uint32_t pe = u32(0x3c);
        if (bytes.size() < 0x40 || pe + 24 > bytes.size()) return truncated;
        if (u32(pe) != 0x4550) return "not a library (an MS-DOS program)";
        std::uint32_t machine = u16(pe + 4), sections = u16(pe + 6), optional = u16(pe + 20);
        if (machine != 0x14c) return "built for another architecture (PE machine " + std::to_string(machine) + ")";
        if (!(u16(pe + 22) & 0x2000)) return "not a DLL (a Windows program)";
        std::size_t table = pe + 24 + optional;
        if (table + 40 * sections > bytes.size()) return truncated;
        for (std::uint32_t i = 0; i < sections; ++i)
            if (!within(u32(table + 40 * i + 20), u32(table + 40 * i + 16))) return truncated;
#if defined(_WIN32)
        return "";
#else
        return "a Windows DLL, not a Linux library";
#endif
    }
    return "not a library (neither ELF nor PE)";
}


}  // namespace simhost
