// The simulated host: resolver, entry points, recording and loading.
#include "simhost.h"

#include "readable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "deliverables.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace simhost {
namespace {

Host* gCurrent = nullptr;

// Bounds for copying records of unknown origin.
constexpr std::int32_t kMaxEntries = 1 << 16;  // the byte budget bounds them all together
constexpr std::size_t kMaxText = 65536;

// Each entry point hands its arguments to the current host's receive() for
// it; entryAddress checks each against the entry's function type.
template <Entry E, class Fn>
struct Forward;
template <Entry E, class R, class... A>
struct Forward<E, R RBCALL(A...)> {
    static R RBCALL call(A... arguments) {
        return gCurrent ? gCurrent->receive(Host::At<E>{}, arguments...) : R();
    }
};
template <Entry E>
using Forwarding = Forward<E, typename host::EntryTraits<E>::Fn>;

void* RBCALL resolverEntry(const char* name) { return gCurrent ? gCurrent->resolve(name) : nullptr; }

// The bytes a copy may still take from the plug-in, texts and records alike:
// each is bounded, but not their number.
struct Budget {
    std::size_t left = SIZE_MAX;
    std::size_t used = 0;
    bool exhausted = false;
    bool take(std::size_t bytes) {
        if (exhausted || bytes > left) return !(exhausted = true);
        left -= bytes;
        used += bytes;
        return true;
    }
};

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods, Budget& budget);
RecordedGlobal copyGlobal(const MethodDefinition* method, Budget& budget);

// A name a resolver is asked for: no entry point's name is near this long.
constexpr std::size_t kMaxName = 256;

// A text the plug-in points at, read only as far as readable() allows, a
// page at a time, and no further than `limit`.
std::optional<std::string> copyText(const char* text, std::string_view what, std::vector<std::string>& problems,
                                    Budget& budget, std::size_t limit = kMaxText) {
    auto problem = [&](const std::string& why) {
        problems.push_back(std::string(what) + ": " + why);
        return std::nullopt;
    };
    if (!text) return problem("null text");
    constexpr std::size_t kPage = 4096;
    std::size_t length = 0;
    while (length < limit) {
        const char* at = text + length;
        std::size_t chunk = std::min(kPage - reinterpret_cast<std::uintptr_t>(at) % kPage, limit - length);
        if (!readable(at, chunk)) return problem("not readable");
        if (const void* end = std::memchr(at, 0, chunk)) {
            length += static_cast<std::size_t>(static_cast<const char*>(end) - at);
            if (!budget.take(length + 1)) return problem("beyond the host's budget");
            return std::string(text, length);
        }
        length += chunk;
    }
    return problem("no end within " + std::to_string(limit) + " bytes");
}

// An array field and its count, followed only when they make sense together
// and the whole array can be read.
template <class Record, class Copy>
auto copyArray(const Record* array, std::int32_t count, std::string_view what, std::vector<std::string>& problems,
               Budget& budget, Copy copy) {
    std::vector<decltype(copy(array[0], std::string()))> out;
    if (count < 0 || count > kMaxEntries) {
        problems.push_back(std::string(what) + ": count " + std::to_string(count) + " not followed");
        return out;
    }
    if (!array) {
        if (count) problems.push_back(std::string(what) + ": null with count " + std::to_string(count));
        return out;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Record);
    if (!readable(array, bytes)) {
        problems.push_back(std::string(what) + ": not readable with count " + std::to_string(count));
        return out;
    }
    if (!budget.take(bytes)) {
        problems.push_back(std::string(what) + ": beyond the host's budget");
        return out;
    }
    for (std::int32_t i = 0; i < count && !budget.exhausted; ++i)
        out.push_back(copy(array[i], std::string(what) + " " + std::to_string(i + 1)));
    return out;
}

// The reserved fields of a record, each as its words.
template <class Record, class... Field>
std::vector<ReservedWord> reservedOf(const Record& record, Field Record::*... fields) {
    static_assert(sizeof(Address) == sizeof(std::uint32_t));
    std::vector<ReservedWord> out;
    auto add = [&](const auto& field) {
        using Type = std::remove_cvref_t<decltype(field)>;
        static_assert(sizeof(Type) % sizeof(std::uint32_t) == 0, "reserved fields are whole words");
        const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
        const auto start = bytes - reinterpret_cast<const unsigned char*>(&record);
        for (std::size_t i = 0; i < sizeof(Type) / sizeof(std::uint32_t); ++i) {
            std::uint32_t value;
            std::memcpy(&value, bytes + i * sizeof value, sizeof value);
            out.push_back({static_cast<int>(static_cast<std::size_t>(start) / sizeof value + i), value,
                           std::is_pointer_v<Type>});
        }
    };
    (add(record.*fields), ...);
    return out;
}

// What keeps a file from being a library for this host, looked at before the
// system loader sees it (a truncated file can bring the loader down):
// empty when nothing does.
std::string unfit(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return "no such file";
    if (fs::is_directory(status)) return "a directory, not a library";
    if (!fs::is_regular_file(status)) return "not a regular file";
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return "cannot be read: " + ec.message();
    if (size == 0) return "an empty file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "cannot be opened";
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 1 << 20)));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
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

std::string programDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path().string();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
#endif
}

}  // namespace

std::vector<ReservedWord> reservedWords(const ClassDefinition& r) {
    return reservedOf(r, &ClassDefinition::reserved1, &ClassDefinition::reserved2, &ClassDefinition::reserved3);
}
std::vector<ReservedWord> reservedWords(const PropertyDefinition& r) {
    return reservedOf(r, &PropertyDefinition::reserved, &PropertyDefinition::reserved2);
}
std::vector<ReservedWord> reservedWords(const EventDefinition& r) { return reservedOf(r, &EventDefinition::reserved); }
std::vector<ReservedWord> reservedWords(const ConstantDefinition& r) {
    return reservedOf(r, &ConstantDefinition::reserved);
}

std::string Event::name() const {
    if (entry) return entryName(*entry);
    if (asked) return *asked;
    return problem.empty() ? "(null)" : "(" + problem + ")";
}

std::string versionText(double version) {
    if (std::isnan(version)) return "nan";
    if (std::isinf(version)) return version < 0 ? "-inf" : "inf";
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, version).ptr;  // the shortest that reads back the same
    return std::string(text, end);
}

std::string Profile::describe() const {
    std::ostringstream out;
    if (offers(Entry::REALGetRBVersion)) {
        out << "version " << versionText(version);
    } else {
        out << "no version";
    }
    if (withheld.empty()) {
        out << ", all entry points";
    } else {
        out << ", without";
        for (Entry e : kEntries)
            if (withheld.count(e)) out << ' ' << entryName(e);
    }
    for (const auto& [e, n] : offeredFromLookup) out << ", " << entryName(e) << " from lookup " << n;
    return out.str();
}

// --- loading ---

std::unique_ptr<Library> Library::load(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (std::string why = unfit(path); !why.empty()) {
        error = path + ": " + why;
        return nullptr;
    }
    // A private copy under a name of its own: loading the same file twice
    // would hand back the module already loaded, with its state.
    static int serial = 0;
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    fs::path dir = fs::temp_directory_path(ec) / copiesFolderName(process);
    fs::create_directories(dir, ec);
    fs::path source(path);
    fs::path copy = dir / (source.stem().string() + "." + std::to_string(++serial) + source.extension().string());
    if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec)) {
        error = path + ": cannot copy for loading: " + ec.message();
        return nullptr;
    }
    auto library = std::make_unique<Library>();
    library->path_ = path;
#if defined(_WIN32)
    library->copy_ = copy.string();
    HMODULE module = LoadLibraryA(library->copy_.c_str());
    if (!module) {
        error = path + ": not a loadable library (error " + std::to_string(GetLastError()) + ")";
        DeleteFileA(library->copy_.c_str());
        RemoveDirectoryA(dir.string().c_str());
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#else
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    fs::remove(copy, ec);  // the mapping stays; the file is not needed
    fs::remove(dir, ec);   // once empty
    if (!module) {
        const char* why = dlerror();
        error = path + ": not a loadable library: " + (why ? why : "unknown reason");
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#endif
    if (!library->entry_) {
        error = path + ": no REALPluginMain export";
        return nullptr;
    }
#if defined(_WIN32)
    library->base_ = addressOf(module);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(library->entry_), &info)) library->base_ = addressOf(info.dli_fbase);
#endif
    return library;
}

Library::~Library() {
#if defined(_WIN32)
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    if (!copy_.empty()) {
        DeleteFileA(copy_.c_str());
        RemoveDirectoryA(std::filesystem::path(copy_).parent_path().string().c_str());  // once empty
    }
#endif
}

void* Library::symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
}

std::string pluginBesideProgram(std::string_view name) {
#if defined(_WIN32)
    const char* suffix = ".dll";
#else
    const char* suffix = ".so";
#endif
    // The deliverables are built into a folder of their own, fixtures beside the programs.
    std::filesystem::path folder = programDirectory();
    if (std::ranges::find(kDeliverables, name) != std::end(kDeliverables)) folder /= kDeliverableFolder;
    return (folder / (std::string(name) + suffix)).string();
}

// --- the host ---

Host::Host(Profile profile) : profile_(std::move(profile)), previous_(gCurrent) { gCurrent = this; }

Host::~Host() {
    if (gCurrent == this) gCurrent = previous_;
}

void Host::start(PluginMain main) {
    Host* was = gCurrent;
    gCurrent = this;
    main(&resolverEntry);
    gCurrent = was;
}

HostResolver Host::resolver() { return &resolverEntry; }

bool Host::within(bool inside, const char* what, std::size_t limit) {
    if (log_.size() >= kMaxLog) {
        inside = false;
        what = "log entries";
        limit = kMaxLog;
    }
    if (!inside && bound_.empty()) {
        bound_ = "more than " + std::to_string(limit) + " " + what;
        if (onBound) onBound(bound_.c_str());
    }
    return inside;
}

// The name is the plug-in's pointer: read it as any text it hands over, only
// as far as no entry point's name could go, before looking it up.
void* Host::resolve(const char* name) {
    if (!within(++lookupCount_ <= kMaxLookups, "lookups", kMaxLookups)) return nullptr;
    Event event{};
    event.type = Event::Type::Lookup;
    const Entry* entry = nullptr;
    if (name) {
        Budget budget{kMaxCopied - copied_};
        std::vector<std::string> problems;
        auto text = copyText(name, "name", problems, budget, kMaxName);
        spent(budget.used, budget.exhausted);
        if (text) {
            entry = host::entryNamed(text->c_str());
            if (entry) event.entry = *entry;
            else event.asked = std::move(text);
        } else {
            event.problem = problems.front();
        }
    }
    int nth = ++lookupsByName_[event.name()];
    void* answer = nullptr;
    if (entry && profile_.offers(*entry)) {
        auto from = profile_.offeredFromLookup.find(*entry);
        if (from == profile_.offeredFromLookup.end() || nth >= from->second)
            answer = host::entryAddress<Forwarding>(*entry);
    }
    event.answered = answer != nullptr;
    log_.push_back(std::move(event));
    return answer;
}

void Host::spent(std::size_t used, bool exhausted) {
    copied_ += used;
    if (exhausted && !budgetSpent_) {
        budgetSpent_ = true;
        within(false, "bytes of texts and records", kMaxCopied);
    }
}

bool Host::registering() {
    return within(!budgetSpent_, "bytes of texts and records", kMaxCopied) &&
           within(classes_.size() + globals_.size() < kMaxRegistrations, "registrations", kMaxRegistrations);
}

void Host::called(Entry entry, std::int64_t argument) {
    log_.push_back({Event::Type::Call, entry, std::nullopt, false, argument, {}});
}

void Host::receive(At<Entry::RegisterPluginVersion> at, std::int32_t version) {
    if (within(true, "", 0)) called(at, version);
}

void Host::receive(At<Entry::PluginRegisterClass> at, ClassDefinition* definition) {
    if (!registering()) return;
    called(at, static_cast<std::int64_t>(classes_.size()));
    Budget budget{kMaxCopied - copied_};
    classes_.push_back(copyClass(definition, profile_.legacyMethods(), budget));
    spent(budget.used, budget.exhausted);
}

void Host::receive(At<Entry::PluginRegisterMethod> at, MethodDefinition* method) {
    if (!registering()) return;
    called(at, static_cast<std::int64_t>(globals_.size()));
    Budget budget{kMaxCopied - copied_};
    globals_.push_back(copyGlobal(method, budget));
    spent(budget.used, budget.exhausted);
}

double Host::receive(At<Entry::REALGetRBVersion> at) {
    if (!within(true, "", 0)) return profile_.version;
    called(at);
    return profile_.version;
}

void Host::receive(At<Entry::REALUnlockObject> at, REALobject object) {
    if (!within(true, "", 0)) return;
    called(at, addressOf(object));
    released_.push_back(addressOf(object));
}

const RecordedClass* Host::findClass(std::string_view name) const {
    for (const RecordedClass& c : classes_)
        if (c.name && *c.name == name) return &c;
    return nullptr;
}

std::vector<std::optional<Entry>> Host::lookups() const {
    std::vector<std::optional<Entry>> entries;
    for (const Event& e : log_)
        if (e.type == Event::Type::Lookup) entries.push_back(e.entry);
    return entries;
}

std::vector<Entry> Host::calls(std::initializer_list<Entry> except) const {
    std::vector<Entry> entries;
    for (const Event& e : log_)
        if (e.type == Event::Type::Call && std::find(except.begin(), except.end(), *e.entry) == except.end())
            entries.push_back(*e.entry);
    return entries;
}

int Host::lookupCount(Entry entry) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Lookup && e.entry == entry;
    return n;
}

int Host::callCount(Entry entry) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Call && e.entry == entry;
    return n;
}

// --- copies ---

namespace {

RecordedGlobal copyGlobal(const MethodDefinition* method, Budget& budget) {
    RecordedGlobal m;
    if (!readable(method, sizeof *method)) {
        m.problems.push_back("record: not readable");
        return m;
    }
    if (!budget.take(sizeof *method)) {
        m.problems.push_back("record: beyond the host's budget");
        return m;
    }
    m.read = true;
    m.function = addressOf(method->function);
    m.setter = addressOf(method->setter);
    m.declarationAddress = addressOf(method->declaration);
    m.declaration = copyText(method->declaration, "declaration", m.problems, budget);
    m.flags = method->flags;
    return m;
}

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods, Budget& budget) {
    RecordedClass c;
    c.address = addressOf(definition);
    auto& problems = c.problems;
    if (!readable(definition, sizeof *definition)) {
        problems.push_back("class record: not readable");
        return c;
    }
    if (!budget.take(sizeof *definition)) {
        problems.push_back("class record: beyond the host's budget");
        return c;
    }
    c.record = *definition;
    const ClassDefinition& d = c.record;
    c.name = copyText(d.name, "name", problems, budget);
    if (d.superName) c.superName = copyText(d.superName, "superclass", problems, budget);

    c.properties = copyArray(d.properties, d.propertyCount, "property", problems, budget,
                             [&](const PropertyDefinition& p, const std::string& what) {
                                 RecordedProperty r;
                                 r.record = p;
                                 r.name = copyText(p.name, what + " name", problems, budget);
                                 r.type = copyText(p.type, what + " type", problems, budget);
                                 r.flags = p.flags;
                                 r.getter = addressOf(p.getter);
                                 r.setter = addressOf(p.setter);
                                 r.accessorParameter = p.accessorParameter;
                                 return r;
                             });
    auto method = [&](const auto& m, const std::string& what) {
        RecordedMethod r;
        r.function = addressOf(m.function);
        r.setter = addressOf(m.setter);
        r.declarationAddress = addressOf(m.declaration);
        r.declaration = copyText(m.declaration, what + " declaration", problems, budget);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(m)>, MethodDefinition>) r.flags = m.flags;
        else r.legacy = true;
        return r;
    };
    if (legacyMethods)
        c.methods = copyArray(reinterpret_cast<const LegacyMethodDefinition*>(d.methods), d.methodCount, "method",
                              problems, budget, method);
    else
        c.methods = copyArray(static_cast<const MethodDefinition*>(d.methods), d.methodCount, "method", problems,
                              budget, method);
    c.events = copyArray(d.events, d.eventCount, "event", problems, budget,
                         [&](const EventDefinition& e, const std::string& what) {
                             return RecordedEvent{e, copyText(e.declaration, what, problems, budget)};
                         });
    c.constants = copyArray(d.constants, d.constantCount, "constant", problems, budget,
                            [&](const ConstantDefinition& k, const std::string& what) {
                                return RecordedConstant{k, copyText(k.declaration, what, problems, budget)};
                            });
    c.sharedMethods = copyArray(static_cast<const MethodDefinition*>(d.sharedMethods), d.sharedMethodCount,
                                "shared method", problems, budget, method);
    return c;
}

}  // namespace

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods) {
    Budget unbounded;
    return copyClass(definition, legacyMethods, unbounded);
}

RecordedGlobal copyMethod(const MethodDefinition* method) {
    Budget unbounded;
    return copyGlobal(method, unbounded);
}

}  // namespace simhost
