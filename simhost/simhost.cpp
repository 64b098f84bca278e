// The simulated host: resolver, entry points, recording and loading.
#include "simhost.h"

#include <algorithm>
#include <cmath>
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
constexpr std::int32_t kMaxEntries = 4096;
constexpr std::size_t kMaxText = 65536;

void RBCALL announceEntry(std::int32_t version) {
    if (gCurrent) gCurrent->announce(version);
}
void RBCALL registerClassEntry(ClassDefinition* definition) {
    if (gCurrent) gCurrent->registerClass(definition);
}
void RBCALL registerMethodEntry(MethodDefinition* method) {
    if (gCurrent) gCurrent->registerMethod(method);
}
double RBCALL versionEntry() { return gCurrent ? gCurrent->version() : 0.0; }
void RBCALL unlockEntry(REALobject object) {
    if (gCurrent) gCurrent->unlock(object);
}
void* RBCALL resolverEntry(const char* name) { return gCurrent ? gCurrent->resolve(name) : nullptr; }

// Each entry point's address, in the order of the entry list.
void* entryAddress(Entry entry) {
    switch (entry) {
        case Entry::RegisterPluginVersion: return reinterpret_cast<void*>(&announceEntry);
        case Entry::PluginRegisterClass: return reinterpret_cast<void*>(&registerClassEntry);
        case Entry::PluginRegisterMethod: return reinterpret_cast<void*>(&registerMethodEntry);
        case Entry::REALGetRBVersion: return reinterpret_cast<void*>(&versionEntry);
        case Entry::REALUnlockObject: return reinterpret_cast<void*>(&unlockEntry);
    }
    return nullptr;
}

std::optional<std::string> copyText(const char* text, std::string_view what, std::vector<std::string>& problems) {
    if (!text) {
        problems.push_back(std::string(what) + ": null text");
        return std::nullopt;
    }
    std::size_t length = strnlen(text, kMaxText);
    if (length == kMaxText) {
        problems.push_back(std::string(what) + ": no end within " + std::to_string(kMaxText) + " bytes");
        return std::nullopt;
    }
    return std::string(text, length);
}

Address addressOf(const void* p) { return static_cast<Address>(reinterpret_cast<std::uintptr_t>(p)); }

// An array field and its count, followed only when they make sense together.
template <class Record, class Copy>
auto copyArray(const Record* array, std::int32_t count, std::string_view what, std::vector<std::string>& problems,
               Copy copy) {
    std::vector<decltype(copy(array[0], std::string()))> out;
    if (count < 0 || count > kMaxEntries) {
        problems.push_back(std::string(what) + ": count " + std::to_string(count) + " not followed");
        return out;
    }
    if (!array) {
        if (count) problems.push_back(std::string(what) + ": null with count " + std::to_string(count));
        return out;
    }
    for (std::int32_t i = 0; i < count; ++i)
        out.push_back(copy(array[i], std::string(what) + " " + std::to_string(i + 1)));
    return out;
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

const char* entryName(Entry entry) { return host::kEntryNames[static_cast<std::size_t>(entry)]; }

std::string Profile::describe() const {
    std::ostringstream out;
    if (offers(Entry::REALGetRBVersion)) {
        out.precision(10);
        out << "version " << version;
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
    if (!fs::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return nullptr;
    }
    // A private copy under a name of its own: loading the same file twice
    // would hand back the module already loaded, with its state.
    static int serial = 0;
#if defined(_WIN32)
    std::string process = std::to_string(GetCurrentProcessId());
#else
    std::string process = std::to_string(getpid());
#endif
    fs::path dir = fs::temp_directory_path(ec) / ("simhost-" + process);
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
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#else
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    fs::remove(copy, ec);  // the mapping stays; the file is not needed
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
    if (!copy_.empty()) DeleteFileA(copy_.c_str());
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

void* Host::resolve(const char* name) {
    std::string text = name ? name : "";
    int nth = ++lookupsByName_[text];
    void* answer = nullptr;
    for (Entry e : kEntries) {
        if (text != entryName(e) || !profile_.offers(e)) continue;
        auto from = profile_.offeredFromLookup.find(e);
        if (from == profile_.offeredFromLookup.end() || nth >= from->second) answer = entryAddress(e);
    }
    log_.push_back({Event::Type::Lookup, name ? text : "(null)", answer != nullptr, 0});
    return answer;
}

void Host::announce(std::int32_t version) {
    log_.push_back({Event::Type::Call, "RegisterPluginVersion", false, version});
}

void Host::registerClass(ClassDefinition* definition) {
    log_.push_back({Event::Type::Call, "PluginRegisterClass", false, static_cast<std::int64_t>(classes_.size())});
    classes_.push_back(copyClass(definition, profile_.legacyMethods()));
}

void Host::registerMethod(MethodDefinition* method) {
    log_.push_back({Event::Type::Call, "PluginRegisterMethod", false, static_cast<std::int64_t>(globals_.size())});
    globals_.push_back(copyMethod(method));
}

double Host::version() {
    log_.push_back({Event::Type::Call, "REALGetRBVersion", false, 0});
    return profile_.version;
}

void Host::unlock(REALobject object) {
    log_.push_back({Event::Type::Call, "REALUnlockObject", false, addressOf(object)});
    released_.push_back(addressOf(object));
}

const RecordedClass* Host::findClass(std::string_view name) const {
    for (const RecordedClass& c : classes_)
        if (c.name && *c.name == name) return &c;
    return nullptr;
}

std::vector<std::string> Host::lookups() const {
    std::vector<std::string> names;
    for (const Event& e : log_)
        if (e.type == Event::Type::Lookup) names.push_back(e.name);
    return names;
}

std::vector<std::string> Host::calls(std::initializer_list<std::string_view> except) const {
    std::vector<std::string> names;
    for (const Event& e : log_)
        if (e.type == Event::Type::Call && std::find(except.begin(), except.end(), e.name) == except.end())
            names.push_back(e.name);
    return names;
}

int Host::lookupCount(std::string_view name) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Lookup && e.name == name;
    return n;
}

int Host::callCount(std::string_view name) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Call && e.name == name;
    return n;
}

// --- copies ---

RecordedMethod copyMethod(const MethodDefinition* method) {
    std::vector<std::string> ignored;
    RecordedMethod m;
    m.function = static_cast<Address>(method->function.word);
    m.setter = static_cast<Address>(method->setter.word);
    m.declarationAddress = addressOf(method->declaration);
    m.declaration = copyText(method->declaration, "declaration", ignored);
    m.flags = method->flags;
    return m;
}

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods) {
    RecordedClass c;
    c.address = addressOf(definition);
    std::memcpy(c.words.data(), definition, sizeof(c.words));
    auto& problems = c.problems;
    c.name = copyText(definition->name, "name", problems);
    if (definition->superName) c.superName = copyText(definition->superName, "superclass", problems);

    c.properties = copyArray(definition->properties, definition->propertyCount, "property", problems,
                             [&](const PropertyDefinition& p, const std::string& what) {
                                 RecordedProperty r;
                                 r.reserved = addressOf(p.reserved);
                                 r.name = copyText(p.name, what + " name", problems);
                                 r.type = copyText(p.type, what + " type", problems);
                                 r.flags = p.flags;
                                 r.getter = static_cast<Address>(p.getter.word);
                                 r.setter = static_cast<Address>(p.setter.word);
                                 r.accessorParameter = p.accessorParameter;
                                 std::memcpy(r.reserved2.data(), p.reserved2, sizeof(r.reserved2));
                                 return r;
                             });
    auto method = [&](const auto& m, const std::string& what) {
        RecordedMethod r;
        r.function = static_cast<Address>(m.function.word);
        r.setter = static_cast<Address>(m.setter.word);
        r.declarationAddress = addressOf(m.declaration);
        r.declaration = copyText(m.declaration, what + " declaration", problems);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(m)>, MethodDefinition>) r.flags = m.flags;
        else r.legacy = true;
        return r;
    };
    if (legacyMethods)
        c.methods = copyArray(reinterpret_cast<const LegacyMethodDefinition*>(definition->methods),
                              definition->methodCount, "method", problems, method);
    else
        c.methods = copyArray(static_cast<const MethodDefinition*>(definition->methods), definition->methodCount,
                              "method", problems, method);
    c.events = copyArray(definition->events, definition->eventCount, "event", problems,
                         [&](const EventDefinition& e, const std::string& what) {
                             return RecordedEvent{copyText(e.declaration, what, problems), e.reserved};
                         });
    c.constants = copyArray(definition->constants, definition->constantCount, "constant", problems,
                            [&](const ConstantDefinition& k, const std::string& what) {
                                return RecordedConstant{copyText(k.declaration, what, problems),
                                                        {k.reserved[0], k.reserved[1]}};
                            });
    c.sharedMethods = copyArray(static_cast<const MethodDefinition*>(definition->sharedMethods),
                                definition->sharedMethodCount, "shared method", problems, method);
    return c;
}

}  // namespace simhost
