// The libraries placeholder writes without a compiler (bin/written/), held
// against the libraries compiled from the same interface files: the
// deliverables' mirrors, Everything and Thousand (1,000 classes). A host must see the same in every
// era, every member must give its zero where the host reads it, the
// records must be the same words apart from addresses, static in the image
// and right wherever the loader puts it, and the file's headers must say
// what the compiled ones say.
#include <gtest/gtest.h>

#include <windows.h>
#include <imagehlp.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "checked_in.h"
#include "deliverables.h"
#include "golden_hosts.h"
#include "inspection.h"
#include "support.h"

using namespace simhost;

namespace {

struct Pair {
    std::string name, written, compiled;
};

std::vector<Pair> pairs() {
    std::vector<Pair> out = {{"Everything", "written/Everything", "Everything"},
                             {"Thousand", "written/Thousand", "Thousand"}};
    for (const char* name : kDeliverables) out.push_back({name, std::string("written/") + name, std::string("mirror/") + name});
    return out;
}

TEST(Written, ListsAsTheCompiledLibraryAtEveryGoldenHostAndGivesEveryZero) {
    for (const Pair& p : pairs()) {
        for (const GoldenHost& era : kGoldenHosts) {
            SCOPED_TRACE(p.name + " at " + era.name);
            auto written = startPlugin(p.written, hostVersion(era.version));
            auto compiled = startPlugin(p.compiled, hostVersion(era.version));
            ASSERT_TRUE(written.library && compiled.library);
            EXPECT_EQ(inspection::textListing(p.name, *written.host), inspection::textListing(p.name, *compiled.host));
            for (const RecordedClass& c : written.host->classes()) {
                const RecordedClass* root = &c;
                while (root && root->superName) root = written.host->findClass(*root->superName);
                ASSERT_TRUE(root);
                expectInert(c, root->dataSize());
                for (const RecordedMethod& m : c.sharedMethods) {
                    Instance none(0);
                    Call call = callMethod(m, none);
                    EXPECT_TRUE(call.returned() && call.value.isZero()) << *m.declaration;
                }
            }
            for (const RecordedGlobal& g : written.host->globals()) {
                Instance none(0);
                Call call = callMethod(g, none);
                EXPECT_TRUE(call.returned() && call.value.isZero()) << *g.declaration;
            }
        }
    }
}

// The records of one start-up as the host is handed them, before anything
// reads them: the classes in order, then the global methods.
std::vector<const ClassDefinition*> gClasses;
std::vector<const MethodDefinition*> gGlobals;
void RBCALL takeClass(ClassDefinition* d) { gClasses.push_back(d); }
void RBCALL takeMethod(MethodDefinition* m) { gGlobals.push_back(m); }
double RBCALL modernHost() { return 2020.0; }
void* RBCALL resolver(const char* name) {
    const std::map<std::string, void*> entries = {{"PluginRegisterClass", reinterpret_cast<void*>(&takeClass)},
                                                  {"PluginRegisterMethod", reinterpret_cast<void*>(&takeMethod)},
                                                  {"REALGetRBVersion", reinterpret_cast<void*>(&modernHost)}};
    auto at = entries.find(name);
    return at == entries.end() ? nullptr : at->second;
}

// The words of a record: each as a number, but a text as the text, a
// routine as "routine" and an array as its records, so that two libraries
// compare apart from where things are. A nonzero address must lie in the
// image.
class Words {
public:
    Words(std::uintptr_t base, std::size_t size) : base_(base), size_(size) {}
    std::string out;

    void record(const void* at, std::size_t bytes, std::initializer_list<std::pair<std::size_t, char>> pointers) {
        const auto* words = static_cast<const std::uint32_t*>(at);
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            char kind = 0;
            for (auto [offset, k] : pointers)
                if (offset == i * 4) kind = k;
            const std::uint32_t w = words[i];
            if (!kind || !w || (kind == 'r' && w == 0xFFFFFFFFu)) {
                out += std::to_string(w) + " ";
                continue;
            }
            EXPECT_TRUE(inImage(w)) << "a pointer out of the image at word " << i;
            if (!inImage(w)) continue;
            out += kind == 't' ? "\"" + std::string(reinterpret_cast<const char*>(w)) + "\" " : "routine ";
        }
        out += "\n";
    }
    void methods(const MethodDefinition* m, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) record(m + i, sizeof *m, {{0, 'r'}, {4, 'r'}, {8, 't'}});
    }
    void definition(const ClassDefinition* d) {
        EXPECT_TRUE(inImage(reinterpret_cast<std::uintptr_t>(d))) << "a class record out of the image";
        record(d, sizeof *d, {{4, 't'}, {8, 't'}, {20, 'r'}, {24, 'r'}, {28, 'a'}, {36, 'a'}, {44, 'a'}, {72, 'a'},
                              {92, 'a'}});
        for (std::int32_t i = 0; i < d->propertyCount; ++i)
            record(d->properties + i, sizeof(PropertyDefinition), {{4, 't'}, {8, 't'}, {16, 'r'}, {20, 'r'}});
        methods(d->methods, d->methodCount);
        for (std::int32_t i = 0; i < d->eventCount; ++i) record(d->events + i, sizeof(EventDefinition), {{0, 't'}});
        for (std::int32_t i = 0; i < d->constantCount; ++i)
            record(d->constants + i, sizeof(ConstantDefinition), {{0, 't'}});
        methods(d->sharedMethods, d->sharedMethodCount);
    }

private:
    bool inImage(std::uintptr_t a) const { return a >= base_ && a - base_ < size_; }
    std::uintptr_t base_;
    std::size_t size_;
};

struct Loaded {
    std::unique_ptr<Library> library;
    std::string words;
    bool moved = false;  // not at the base its headers prefer
};

Loaded wordsOf(const std::string& name) {
    Loaded l;
    l.library = loadPlugin(name);
    if (!l.library) return l;
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(reinterpret_cast<void*>(l.library->entry()), &region, sizeof region);
    const auto base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    l.moved = base != headers->OptionalHeader.ImageBase;
    gClasses.clear();
    gGlobals.clear();
    l.library->entry()(&resolver);
    Words words(base, headers->OptionalHeader.SizeOfImage);
    for (const ClassDefinition* d : gClasses) words.definition(d);
    for (const MethodDefinition* m : gGlobals) words.methods(m, 1);
    l.words = words.out;
    return l;
}

// All the written libraries at once, each a private copy: they share the
// template's preferred base, so the loader moves all but one of them.
TEST(Written, RecordsAreTheCompiledWordsStaticInTheImageWhereverItIsLoaded) {
    std::vector<Loaded> kept;
    bool moved = false;
    for (const Pair& p : pairs()) {
        SCOPED_TRACE(p.name);
        Loaded written = wordsOf(p.written), compiled = wordsOf(p.compiled);
        ASSERT_TRUE(written.library && compiled.library);
        EXPECT_FALSE(written.words.empty());
        EXPECT_EQ(written.words, compiled.words);
        moved = moved || written.moved;
        kept.push_back(std::move(written));
    }
    EXPECT_TRUE(moved) << "no written library was loaded at another base";
}

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the loader and Explorer read of the headers: the same machine,
// characteristics, subsystem and DLL flags (DYNAMIC_BASE, NX_COMPAT) as the
// compiled library, a right checksum, and no section both writable and
// executable.
TEST(Written, HeadersSayWhatTheCompiledOnesSay) {
    for (const Pair& p : pairs()) {
        for (const char* folder : {"", "tracing/"}) {
            const std::string written = pluginBesideProgram(p.written.substr(0, 8) + folder + p.name);
            const std::string compiled = pluginBesideProgram(p.compiled);
            SCOPED_TRACE(written);
            std::vector<char> w = fileBytes(written), c = fileBytes(compiled);
            ASSERT_GT(w.size(), 0x200u);
            ASSERT_GT(c.size(), 0x200u);
            auto nt = [](const std::vector<char>& f) {
                return reinterpret_cast<const IMAGE_NT_HEADERS32*>(
                    f.data() + reinterpret_cast<const IMAGE_DOS_HEADER*>(f.data())->e_lfanew);
            };
            const IMAGE_NT_HEADERS32 *a = nt(w), *b = nt(c);
            EXPECT_EQ(a->FileHeader.Machine, b->FileHeader.Machine);
            EXPECT_EQ(a->FileHeader.Characteristics, b->FileHeader.Characteristics);
            EXPECT_EQ(a->FileHeader.TimeDateStamp, 0u);
            EXPECT_EQ(a->OptionalHeader.Subsystem, b->OptionalHeader.Subsystem);
            EXPECT_EQ(a->OptionalHeader.DllCharacteristics, b->OptionalHeader.DllCharacteristics);
            EXPECT_EQ(a->OptionalHeader.DllCharacteristics & 0x140, 0x140);
            DWORD stored = 0, computed = 0;
            ASSERT_EQ(MapFileAndCheckSumA(written.c_str(), &stored, &computed), CHECKSUM_SUCCESS);
            EXPECT_EQ(stored, computed);
            EXPECT_EQ(stored, a->OptionalHeader.CheckSum);
            const auto* section = IMAGE_FIRST_SECTION(a);
            for (int i = 0; i < a->FileHeader.NumberOfSections; ++i, ++section)
                EXPECT_FALSE((section->Characteristics & IMAGE_SCN_MEM_WRITE) &&
                             (section->Characteristics & IMAGE_SCN_MEM_EXECUTE))
                    << std::string(reinterpret_cast<const char*>(section->Name), 8);
        }
    }
}

// The description as the interface file writes it, in UTF-8, is the one
// Windows shows in the file's properties, in UTF-16: letters of any script,
// and the marks an interface line gives a meaning of its own ("|", "#").
TEST(Written, VersionResourceHoldsTheDescriptionAsWritten) {
    const std::string file = checkedIn("tests/interfaces/Described.interface");
    const std::size_t at = file.find("\ndescription ") + 13;
    const std::string description = file.substr(at, file.find('\n', at) - at);
    auto wide = [](const std::string& utf8) {
        std::wstring out(utf8.size(), L'\0');
        out.resize(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                       out.data(), static_cast<int>(out.size())));
        return out;
    };
    ASSERT_FALSE(wide(description).empty());
    for (const char* folder : {"written/", "written/tracing/"}) {
        const std::wstring path = wide(pluginBesideProgram(std::string(folder) + "Described"));
        DWORD ignored = 0;
        std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(info.empty()) << folder;
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                                   reinterpret_cast<void**>(&value), &length));
        const std::string tracing = std::string(folder).find("tracing") != std::string::npos ? " (tracing build)" : "";
        EXPECT_EQ(std::wstring(value), wide(description + tracing)) << folder;
    }
}

}  // namespace
