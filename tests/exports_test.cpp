// Each deliverable, and its tracing twin, exports REALPluginMain alone and
// needs nothing a user's machine lacks: KERNEL32.dll and msvcrt.dll on
// Windows, libc on Linux. It imports only the functions it calls and carries
// nothing that runs at load but its own entry point. Read from the files'
// own headers and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "deliverables.h"
#include "plugin_path.h"
#include "simhost.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct Interface {
    std::set<std::string> exports;
    std::set<std::string> needs;    // imported DLLs, or needed shared objects
    std::set<std::string> imports;  // "KERNEL32.dll!GlobalAlloc", or undefined ELF symbols
    bool tls = false;               // a TLS directory, or a PT_TLS segment
    std::vector<std::uint8_t> entry;    // PE: the first bytes at the entry point
    std::vector<std::uint32_t> tail;    // PE: the last four words of .text
    std::set<std::int32_t> runAtLoad;   // ELF: DT_INIT, DT_FINI and their arrays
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
    std::uint32_t entryRva = 0, exportRva = 0, importRva = 0, tlsRva = 0;
    readAt(f, optional + 16, entryRva);
    readAt(f, optional + 96, exportRva);
    readAt(f, optional + 104, importRva);
    readAt(f, optional + 96 + 9 * 8, tlsRva);
    r.tls = tlsRva != 0;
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
        std::uint32_t lookup = 0, name = 0;
        if (!readAt(f, d + 12, name) || !name) break;
        readAt(f, d, lookup);
        std::string dll = textAt(f, offsetOf(name));
        r.needs.insert(dll);
        for (std::size_t t = offsetOf(lookup);; t += 4) {
            std::uint32_t thunk = 0;
            if (!readAt(f, t, thunk) || !thunk) break;
            // By ordinal (top bit) shows as '#'; by name skips the two-byte hint.
            r.imports.insert(dll + "!" + (thunk >> 31 ? "#" : textAt(f, offsetOf(thunk) + 2)));
        }
    }
    for (std::size_t i = 0, at = offsetOf(entryRva); i < 8 && at + i < f.size(); ++i)
        r.entry.push_back(static_cast<std::uint8_t>(f[at + i]));
    for (std::uint16_t i = 0; i < sections; ++i) {
        std::uint32_t size = 0, raw = 0;
        if (textAt(f, table + i * 40).substr(0, 8) != ".text") continue;
        readAt(f, table + i * 40 + 8, size);
        readAt(f, table + i * 40 + 20, raw);
        for (std::uint32_t o = size >= 16 ? size - 16 : size; o + 4 <= size; o += 4) {
            std::uint32_t word = 0;
            readAt(f, raw + o, word);
            r.tail.push_back(word);
        }
    }
    return r;
}

// ELF32: defined global symbols of .dynsym, DT_NEEDED of .dynamic.
Interface readElf(const std::vector<char>& f) {
    Interface r;
    std::uint32_t sectionTable = 0, programTable = 0;
    std::uint16_t sectionSize = 0, sectionCount = 0, programSize = 0, programCount = 0;
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF\x01", 5) != 0 || !readAt(f, 28, programTable) ||
        !readAt(f, 32, sectionTable) || !readAt(f, 42, programSize) || !readAt(f, 44, programCount) ||
        !readAt(f, 46, sectionSize) || !readAt(f, 48, sectionCount)) {
        r.error = "not a 32-bit ELF file";
        return r;
    }
    for (std::uint16_t i = 0; i < programCount; ++i) {
        std::uint32_t type = 0;
        readAt(f, programTable + std::size_t(i) * programSize, type);
        if (type == 7) r.tls = true;  // PT_TLS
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
                if (index == 0) r.imports.insert(textAt(f, strings + name));
            }
        } else if (sec.type == 6) {  // SHT_DYNAMIC
            for (std::size_t o = sec.offset; o + 8 <= sec.offset + sec.size; o += 8) {
                std::int32_t tag = 0;
                std::uint32_t value = 0;
                readAt(f, o, tag);
                readAt(f, o + 4, value);
                if (tag == 1) r.needs.insert(textAt(f, strings + value));  // DT_NEEDED
                // DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY
                if (tag == 12 || tag == 13 || tag == 25 || tag == 26 || tag == 32) r.runAtLoad.insert(tag);
            }
        }
    }
    return r;
}

// A shipped library: a deliverable or its tracing twin, under the same name.
struct Shipped {
    const char* name;
    bool twin;
    const char* folder = nullptr;  // in bin/: a library placeholder wrote itself (twin in FOLDER/tracing/)
};
// Named in messages; gtest would otherwise print its bytes, padding included.
void PrintTo(const Shipped& s, std::ostream* out) {
    *out << (s.folder ? std::string(s.folder) + "/" : "") << s.name << (s.twin ? " (tracing twin)" : "");
}

std::string pathOf(const Shipped& s) {
#if defined(_WIN32)
    const char* extension = ".dll";
#else
    const char* extension = ".so";
#endif
    if (s.folder) return pluginBesideProgram(std::string(s.folder) + (s.twin ? "/tracing/" : "/") + s.name);
    return s.twin ? std::string(TRACING_DIR) + "/" + s.name + extension : pluginBesideProgram(s.name);
}

std::vector<Shipped> everyShipped() {
    std::vector<Shipped> all;
    for (const char* name : kDeliverables) all.insert(all.end(), {{name, false}, {name, true}});
    // A library the placeholder generator made is built as they are.
    all.insert(all.end(), {{"Everything", false}, {"Everything", true}});
#if defined(_WIN32)
    // And one it wrote itself, with no compiler, of each.
    for (const char* name : kDeliverables) all.insert(all.end(), {{name, false, "written"}, {name, true, "written"}});
    all.insert(all.end(), {{"Everything", false, "written"}, {"Everything", true, "written"}});
#endif
    return all;
}

class Deliverable : public ::testing::TestWithParam<Shipped> {
protected:
    Interface read() {
        path = pathOf(GetParam());
        std::vector<char> file = readFile(path);
        Interface none;
        none.error = "cannot read";
        if (file.empty()) return none;
        return file[0] == 'M' ? readPe(file) : readElf(file);
    }
    std::string path;
};

TEST_P(Deliverable, ExportsOnlyREALPluginMainAndNeedsOnlyTheSystem) {
    Interface found = read();
#if defined(_WIN32)
    const std::set<std::string> system = {"KERNEL32.dll", "msvcrt.dll"};
#else
    const std::set<std::string> system = {"libc.so.6"};
#endif
    ASSERT_TRUE(found.error.empty()) << path << ": " << found.error;
    EXPECT_EQ(found.exports, std::set<std::string>{"REALPluginMain"}) << path;
    for (const std::string& need : found.needs) EXPECT_TRUE(system.count(need)) << path << " needs " << need;
}

// Only the core calls the system, the same in every library: the heap for
// legacy method lists, zeroed memory for global-method declarations, and the
// two string functions that build them. Nothing of a runtime comes along.
// A twin adds where its reports go and the conversions of the host version.
TEST_P(Deliverable, ImportsOnlyWhatTheCoreCalls) {
    Interface found = read();
    ASSERT_TRUE(found.error.empty()) << path << ": " << found.error;
#if defined(_WIN32)
    std::set<std::string> calls = {"KERNEL32.dll!GlobalAlloc", "msvcrt.dll!malloc", "msvcrt.dll!memcpy",
                                   "msvcrt.dll!strlen"};
    const std::set<std::string> reporting = {"KERNEL32.dll!OutputDebugStringA", "msvcrt.dll!_snprintf",
                                             "msvcrt.dll!strtod"};
#else
    std::set<std::string> calls = {"calloc", "malloc", "memcpy", "strlen"};
    const std::set<std::string> reporting = {"write", "snprintf", "strtod"};
#endif
    if (GetParam().twin) calls.insert(reporting.begin(), reporting.end());
    EXPECT_EQ(found.imports, calls) << path;
}

// Nothing runs at load but the library's own entry point, which only
// returns TRUE: no thread-local data whose callbacks the loader would run,
// and no constructors (with no runtime, nothing would run them). A twin's
// entry point looks at the reason first, to report its counts at unload;
// on Linux a destructor does.
TEST_P(Deliverable, RunsNothingAtLoadButItsOwnEntryPoint) {
    Interface found = read();
    ASSERT_TRUE(found.error.empty()) << path << ": " << found.error;
    EXPECT_FALSE(found.tls) << path;
#if defined(_WIN32)
    // mov eax, 1; ret 12
    const std::vector<std::uint8_t> returnsTrue = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00};
    // sub esp, 12; mov eax, [esp+20]: the reason, to compare with DLL_PROCESS_DETACH
    const std::vector<std::uint8_t> readsTheReason = {0x83, 0xEC, 0x0C, 0x8B, 0x44, 0x24, 0x14};
    const std::vector<std::uint8_t> start(found.entry.begin(),
                                          found.entry.begin() + std::min<std::size_t>(7, found.entry.size()));
    if (GetParam().twin)
        EXPECT_EQ(start, readsTheReason) << path;
    else
        EXPECT_EQ(found.entry, returnsTrue) << path;
    // The linker ends .text with the constructor and destructor lists, each
    // -1, its entries, 0: both empty.
    const std::vector<std::uint32_t> emptyLists = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
    EXPECT_EQ(found.tail, emptyLists) << path;
#else
    const std::set<std::int32_t> hooks = GetParam().twin ? std::set<std::int32_t>{26} : std::set<std::int32_t>{};
    EXPECT_EQ(found.runAtLoad, hooks) << path << ": DT_INIT 12, DT_FINI 13, DT_INIT_ARRAY 25, DT_FINI_ARRAY 26";
#endif
}

#if defined(_WIN32)
// A string of a library's version resource, "(none)" when missing.
std::string versionText(const std::vector<char>& info, const char* key) {
    char* value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return "(none)";
    return value;
}

std::vector<char> versionInfo(const std::string& path) {
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    if (!info.empty() && !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()))
        info.clear();
    return info;
}

// The version resource as Windows shows it in the file's properties; a
// twin's says it is the tracing build of its deliverable.
TEST_P(Deliverable, CarriesTheProjectVersionAndItsNames) {
    const std::string path = pathOf(GetParam());
    const std::vector<char> info = versionInfo(path);
    ASSERT_FALSE(info.empty()) << path << ": no version resource";

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
    const DWORD high = (PROJECT_VERSION_MAJOR << 16) | PROJECT_VERSION_MINOR, low = PROJECT_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));

    auto text = [&](const char* key) { return versionText(info, key); };
    const std::string name = GetParam().name;
    EXPECT_EQ(text("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(text("ProductVersion"), PROJECT_VERSION);
    EXPECT_EQ(text("ProductName"), PRODUCT_NAME);
    EXPECT_EQ(text("CompanyName"), COMPANY);
    EXPECT_EQ(text("LegalCopyright"), COPYRIGHT);
    EXPECT_EQ(text("OriginalFilename"), name + ".dll");
    EXPECT_EQ(text("InternalName"), name);
    const std::string description = text("FileDescription");
    if (GetParam().twin) {
        const std::string shipped =
            versionText(versionInfo(pathOf({GetParam().name, false, GetParam().folder})), "FileDescription");
        EXPECT_EQ(description, shipped + " (tracing build)");
    } else {
        EXPECT_NE(description, "(none)");
        EXPECT_FALSE(description.empty());
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Plugins, Deliverable, ::testing::ValuesIn(everyShipped()), [](const auto& info) {
    return (info.param.folder ? "Written" : "") + std::string(info.param.name) + (info.param.twin ? "Tracing" : "");
});

}  // namespace
