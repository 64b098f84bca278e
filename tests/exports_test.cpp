// Each deliverable exports REALPluginMain alone and needs nothing a user's
// machine lacks: KERNEL32.dll and msvcrt.dll on Windows, libc on Linux.
// Read from the files' own export and import tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "deliverables.h"
#include "simhost.h"

namespace {

struct Interface {
    std::set<std::string> exports;
    std::set<std::string> needs;  // imported DLLs, or needed shared objects
    std::string error;
};

std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
bool readAt(const std::vector<char>& f, std::size_t offset, T& out) {
    if (offset > f.size() || f.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, f.data() + offset, sizeof(T));
    return true;
}

std::string textAt(const std::vector<char>& f, std::size_t offset) {
    std::string s;
    while (offset < f.size() && f[offset]) s += f[offset++];
    return s;
}

// PE32: section table to map RVAs, then the export and import directories.
Interface readPe(const std::vector<char>& f) {
    Interface r;
    std::uint32_t pe = 0;
    std::uint16_t machine = 0, sections = 0, optionalSize = 0;
    if (!readAt(f, 0x3C, pe) || !readAt(f, pe + 4, machine) || !readAt(f, pe + 6, sections) ||
        !readAt(f, pe + 20, optionalSize) || textAt(f, pe) != "PE") {
        r.error = "not a PE file";
        return r;
    }
    if (machine != 0x14C) r.error = "not i386";
    std::size_t optional = pe + 24;
    std::uint32_t exportRva = 0, importRva = 0;
    readAt(f, optional + 96, exportRva);
    readAt(f, optional + 104, importRva);
    std::size_t table = optional + optionalSize;
    auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint16_t i = 0; i < sections; ++i) {
            std::uint32_t size = 0, va = 0, raw = 0;
            readAt(f, table + i * 40 + 8, size);
            readAt(f, table + i * 40 + 12, va);
            readAt(f, table + i * 40 + 20, raw);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return f.size();
    };
    if (exportRva) {
        std::size_t e = offsetOf(exportRva);
        std::uint32_t count = 0, names = 0;
        readAt(f, e + 24, count);
        readAt(f, e + 32, names);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t name = 0;
            readAt(f, offsetOf(names) + i * 4, name);
            r.exports.insert(textAt(f, offsetOf(name)));
        }
    }
    for (std::size_t d = importRva ? offsetOf(importRva) : f.size();; d += 20) {
        std::uint32_t name = 0;
        if (!readAt(f, d + 12, name) || !name) break;
        r.needs.insert(textAt(f, offsetOf(name)));
    }
    return r;
}

// ELF32: defined global symbols of .dynsym, DT_NEEDED of .dynamic.
Interface readElf(const std::vector<char>& f) {
    Interface r;
    std::uint32_t sectionTable = 0;
    std::uint16_t sectionSize = 0, sectionCount = 0;
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF\x01", 5) != 0 || !readAt(f, 32, sectionTable) ||
        !readAt(f, 46, sectionSize) || !readAt(f, 48, sectionCount)) {
        r.error = "not a 32-bit ELF file";
        return r;
    }
    struct Section {
        std::uint32_t type, offset, size, link;
    };
    std::vector<Section> s(sectionCount);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        std::size_t h = sectionTable + std::size_t(i) * sectionSize;
        readAt(f, h + 4, s[i].type);
        readAt(f, h + 16, s[i].offset);
        readAt(f, h + 20, s[i].size);
        readAt(f, h + 24, s[i].link);
    }
    for (const Section& sec : s) {
        if (sec.link >= s.size()) continue;
        std::size_t strings = s[sec.link].offset;
        if (sec.type == 11) {  // SHT_DYNSYM
            for (std::size_t o = sec.offset + 16; o + 16 <= sec.offset + sec.size; o += 16) {
                std::uint32_t name = 0;
                std::uint8_t info = 0;
                std::uint16_t index = 0;
                readAt(f, o, name);
                readAt(f, o + 12, info);
                readAt(f, o + 14, index);
                if (index != 0 && (info >> 4) != 0) r.exports.insert(textAt(f, strings + name));
            }
        } else if (sec.type == 6) {  // SHT_DYNAMIC
            for (std::size_t o = sec.offset; o + 8 <= sec.offset + sec.size; o += 8) {
                std::int32_t tag = 0;
                std::uint32_t value = 0;
                readAt(f, o, tag);
                readAt(f, o + 4, value);
                if (tag == 1) r.needs.insert(textAt(f, strings + value));  // DT_NEEDED
            }
        }
    }
    return r;
}

}  // namespace

class Deliverable : public ::testing::TestWithParam<const char*> {};

TEST_P(Deliverable, ExportsOnlyREALPluginMainAndNeedsOnlyTheSystem) {
    std::string path = simhost::pluginBesideProgram(GetParam());
    std::vector<char> file = readFile(path);
    ASSERT_FALSE(file.empty()) << path;
    Interface found = file[0] == 'M' ? readPe(file) : readElf(file);
#if defined(_WIN32)
    const std::set<std::string> system = {"KERNEL32.dll", "msvcrt.dll"};
#else
    const std::set<std::string> system = {"libc.so.6"};
#endif
    ASSERT_TRUE(found.error.empty()) << path << ": " << found.error;
    EXPECT_EQ(found.exports, std::set<std::string>{"REALPluginMain"}) << path;
    for (const std::string& need : found.needs) EXPECT_TRUE(system.count(need)) << path << " needs " << need;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Deliverable, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param); });
