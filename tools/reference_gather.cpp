// The interface reference's facts, gathered in a child: what a REALbasic
// program finds in each library and what each member gives, found by calling
// every routine the way the host does rather than by reading the plug-in's
// sources.
#include <algorithm>
#include <cstring>
#include <map>

#include "check.h"
#include "declaration.h"
#include "inspection.h"
#include "isolation.h"
#include "readable.h"
#include "reference.h"
#include "text.h"

namespace inspection {
namespace {

using namespace simhost;

// Argument words that a forwarding routine can be recognised by.
constexpr std::uint32_t kWord = 0x13572468;
constexpr double kReal = 1234.5;
// What the host's variable holds when a byref parameter is passed.
constexpr std::uint32_t kHeldObject = 0x0BADF00D;

// --- a stand-in for a method's routine ---

// Notes that it was reached, with the instance and argument words it was
// given. cdecl lets it read more words than its caller pushed: they lie in
// the caller's frame.
struct Reached {
    int calls = 0;
    std::array<std::uint32_t, 8> words{};
};
Reached gReached;

template <Kind K>
CppType<K> RBCALL standIn(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t a4,
                          std::uint32_t a5, std::uint32_t a6, std::uint32_t a7) {
    ++gReached.calls;
    gReached.words = {a0, a1, a2, a3, a4, a5, a6, a7};
    return CppType<K>();
}

// A stand-in that gives its result where a routine of this kind does.
Routine standInFor(Kind kind) {
    auto routine = [](auto fn) { return Routine(reinterpret_cast<void(RBCALL*)()>(fn)); };
    switch (kind) {
        case Kind::Void: return routine(&standIn<Kind::Void>);
        case Kind::Boolean: return routine(&standIn<Kind::Boolean>);
        case Kind::Integer: return routine(&standIn<Kind::Integer>);
        case Kind::Int64: return routine(&standIn<Kind::Int64>);
        case Kind::Double: return routine(&standIn<Kind::Double>);
        case Kind::Single: return routine(&standIn<Kind::Single>);
        case Kind::String: return routine(&standIn<Kind::String>);
        case Kind::Object: return routine(&standIn<Kind::Object>);
    }
    return {};
}

// --- what each member gives ---


// A result as a REALbasic program sees it, from calls with zero arguments
// and with arbitrary ones.
std::string resultOf(const Call& zero, const Call& other) {
    auto either = [&](Call::Outcome o) { return zero.outcome == o || other.outcome == o; };
    if (either(Call::Outcome::NotCalled)) return "cannot be called";
    if (either(Call::Outcome::WrongRegister)) return "its result in the wrong register";
    if (zero.value.isZero() && other.value.isZero()) return zeroText(zero.value.kind);
    if (zero.value.text() != other.value.text()) return "results that vary with the arguments";
    return zero.value.text();
}

// Argument words as a host passes them: where `word` stands for an object,
// a string or an array, the host passes a real one, which a routine may read.
std::vector<std::uint32_t> hostArguments(const std::string& declaration, std::uint32_t word, double real,
                                         std::uint32_t* slot) {
    static Instance argument(64);
    if (!word) return argumentWords(declaration, word, real, slot);
    return argumentWords(declaration, word, real, slot,
                         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument.object())));
}

Call call(const RecordedMethod& m, Kind kind, Instance& instance, std::uint32_t word, double real,
          std::uint32_t* slot) {
    auto words = hostArguments(*m.declaration, word, real, slot);
    return callRoutine(m.function, kind, instance.object(), words);
}

// Names the member about to be called for a crash report; a member that
// crashed in an earlier run is not called again.
std::optional<std::string> entering(const std::string& path, const std::string& phase) {
    if (auto report = isolation::skipped(isolation::place(path, phase))) return *report;
    isolation::enter(path, phase);
    return std::nullopt;
}

// Members are called on an object with instance data of the class's declared
// size; those of a class that declares more than a host gives are not called.
MethodFacts methodFacts(const RecordedMethod& m, std::uint64_t dataSize, const Host& host, const std::string& path,
                        const std::string& phase) {
    MethodFacts f;
    f.declaration = m.declaration.value_or("");
    if (!m.declaration) {
        f.result = "not called: its declaration could not be read";
        return f;
    }
    auto parsed = parseMethod(*m.declaration);
    if (!parsed || !m.function) {
        f.result = !parsed ? "cannot be called: the declaration does not parse" : "cannot be called: no routine";
        return f;
    }
    if (dataSize > kMaxInstanceData) {
        f.result = "not called: " + instanceDataTooLarge(dataSize);
        return f;
    }
    if (auto crashed = entering(path, phase + *m.declaration)) {
        f.result = *crashed;
        return f;
    }
    f.parsed = *parsed.value;
    f.kind = resultKind(*f.parsed);
    Instance instance(dataSize);
    std::uint32_t slot = 0;
    Call zero = call(m, f.kind, instance, 0, 0.0, &slot);
    Call other = call(m, f.kind, instance, 0xDEADBEEF, -1.5e300, &slot);
    f.result = resultOf(zero, other);
    if (m.setter) {
        f.assignable = true;
        std::uint32_t words[] = {kWord, kWord, kWord};
        callRoutine(m.setter, Kind::Void, instance.object(), words);
        Call after = call(m, f.kind, instance, 0, 0.0, &slot);
        f.assignmentKept = after.value.text() != zero.value.text();
    }
    for (const Parameter& p : f.parsed->parameters) {
        if (!p.byRef) continue;
        std::uint32_t held = kHeldObject;
        std::size_t released = host.released().size();
        call(m, f.kind, instance, 0, 0.0, &held);
        if (held == 0 && host.released().size() == released + 1 && host.released().back() == kHeldObject)
            f.releasesByRef = p.name;
        break;
    }
    return f;
}

// Which method entries call another entry's routine through the records,
// found by putting stand-ins in entries and calling the others. A modern
// host was handed the plug-in's own four-word list, which is what such
// routines read. One stand-in per entry and a call per method for each
// would take time in the square of the methods: instead every entry gets one
// at first, which tells the methods that forward at all, and then the
// entries whose index has bit b set, which tells bit b of the entry each of
// those reaches. The entry so found is confirmed on its own, and a method
// that reaches several (whose bits mix) is tried against one entry at a
// time, the last it reaches kept.
void findForwarding(const RecordedClass& c, std::uint64_t dataSize, std::vector<MethodFacts>& methods,
                    const std::string& path) {
    // The array the record points at, only where the host could read it whole.
    MethodDefinition* live = c.record.methods;
    const std::size_t n = methods.size();
    if (!live || c.methods.size() != n || n < 2 || dataSize > kMaxInstanceData ||
        !readable(live, n * sizeof(MethodDefinition)))
        return;
    if (entering(path, "forwarding of " + c.name.value_or("") + "'s methods")) return;
    std::vector<Routine> saved(n);
    for (std::size_t t = 0; t < n; ++t) saved[t] = live[t].function;
    // The entries for which `replaced` holds get stand-ins, method m's own
    // routine stays; whether calling m reached a stand-in.
    auto reaches = [&](std::size_t m, auto replaced, bool keep) {
        for (std::size_t t = 0; t < n; ++t) live[t].function = t != m && replaced(t) ? standInFor(methods[t].kind) : saved[t];
        gReached = {};
        Instance instance(dataSize);
        std::uint32_t slot = 0;
        auto words = hostArguments(methods[m].declaration, kWord, kReal, &slot);
        callRoutine(c.methods[m].function, methods[m].kind, instance.object(), words);
        if (gReached.calls && keep) {
            std::size_t k = std::min<std::size_t>(words.size(), gReached.words.size() - 1);
            methods[m].forwardsArguments =
                gReached.words[0] == reinterpret_cast<std::uintptr_t>(instance.object()) &&
                std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k), gReached.words.begin() + 1);
        }
        return gReached.calls > 0;
    };
    // Patching the whole array for each call is itself linear: the rounds
    // patch it once and restore only the called method's own entry.
    auto round = [&](auto replaced, auto each) {
        for (std::size_t t = 0; t < n; ++t) live[t].function = replaced(t) ? standInFor(methods[t].kind) : saved[t];
        for (std::size_t m = 0; m < n; ++m) {
            if (!methods[m].parsed || !c.methods[m].function) continue;
            if (!each(m)) continue;
            live[m].function = saved[m];
            gReached = {};
            Instance instance(dataSize);
            std::uint32_t slot = 0;
            auto words = hostArguments(methods[m].declaration, kWord, kReal, &slot);
            callRoutine(c.methods[m].function, methods[m].kind, instance.object(), words);
            if (replaced(m)) live[m].function = standInFor(methods[m].kind);
            each.reached(m, gReached.calls > 0);
        }
    };
    std::vector<bool> forwards(n, false);
    std::vector<std::size_t> bits(n, 0);
    struct All {
        std::vector<bool>& forwards;
        bool operator()(std::size_t) const { return true; }
        void reached(std::size_t m, bool r) const { forwards[m] = r; }
    };
    round([](std::size_t) { return true; }, All{forwards});
    struct Bit {
        std::vector<bool>& forwards;
        std::vector<std::size_t>& bits;
        std::size_t bit;
        bool operator()(std::size_t m) const { return forwards[m]; }
        void reached(std::size_t m, bool r) const {
            if (r) bits[m] |= bit;
        }
    };
    for (std::size_t bit = 1; bit < n; bit <<= 1)
        round([bit](std::size_t t) { return (t & bit) != 0; }, Bit{forwards, bits, bit});
    for (std::size_t m = 0; m < n; ++m) {
        if (!forwards[m]) continue;
        const std::size_t found = bits[m];
        if (found < n && found != m && reaches(m, [found](std::size_t t) { return t == found; }, true)) {
            methods[m].forwardsTo = found;
            continue;
        }
        for (std::size_t target = 0; target < n; ++target)
            if (target != m && reaches(m, [target](std::size_t t) { return t == target; }, true))
                methods[m].forwardsTo = target;
    }
    for (std::size_t t = 0; t < n; ++t) live[t].function = saved[t];
}

PropertyFacts propertyFacts(const RecordedProperty& p, std::uint64_t dataSize, const std::string& path,
                            const std::string& phase) {
    PropertyFacts f;
    f.name = p.name.value_or("");
    f.type = p.type.value_or("");
    f.standard = p.standard();
    f.readOnly = !p.setter;
    if (f.standard || !p.getter) return f;
    if (dataSize > kMaxInstanceData) {
        f.notCalled = "not called: " + instanceDataTooLarge(dataSize);
        return f;
    }
    if (auto crashed = entering(path, phase + f.name)) {
        f.result = *crashed;
        return f;
    }
    Instance instance(dataSize);
    Call before = callGetter(p, instance);
    f.result = resultOf(before, before);
    if (p.setter) {
        callSetter(p, instance, kWord);
        f.assignmentKept = callGetter(p, instance).value.text() != before.value.text();
    }
    return f;
}



// Libraries stay loaded until the process ends, as a host holds its
// plug-ins: a fault as one is unloaded then comes after the facts, as a
// report of its own, where the Windows loader would hide one raised while
// a library is freed in the middle of the work.
void keep(std::unique_ptr<Library> library) {
    static std::vector<std::unique_ptr<Library>> kept;
    kept.push_back(std::move(library));
}

bool gather(const std::string& path, LibraryFacts& facts, std::string& error) {
    facts.name = libraryName(path);
    // Old hosts first, each in a host of its own; only what they received is kept.
    std::map<std::int64_t, std::string> globalsByRoutine;
    {
        isolation::enter(path, "REALPluginMain");
        auto old = startOldHosts(path, error);
        if (!old) return false;
        facts.legacyMirrors =
            checkLegacyLists(*old->legacyLibrary, *old->legacyHost, *old->library, *old->host).empty();
        for (const RecordedMethod& g : old->host->globals()) {
            facts.globals.push_back(g.declaration.value_or(""));
            if (auto offset = offsetIn(*old->library, g.function)) globalsByRoutine[*offset] = facts.globals.back();
        }
        keep(std::move(old->library));
        keep(std::move(old->legacyLibrary));
    }
    auto library = Library::load(path, error);
    if (!library) return false;
    Host host;
    isolation::enter(path, "REALPluginMain");
    host.start(*library);
    const std::size_t started = host.log().size();
    // A subclass's object holds its superclasses' instance data: summed in 64
    // bits, as each size is the plug-in's word. Classes by name as the host
    // finds them (the first of a name), so that the sums stay linear.
    std::map<std::string_view, const RecordedClass*> byName;
    for (const RecordedClass& c : host.classes())
        if (c.name) byName.try_emplace(*c.name, &c);
    auto dataSize = [&](const RecordedClass& c) {
        std::uint64_t size = 0;
        int depth = 0;
        for (const RecordedClass* k = &c; k && depth < 64; ++depth) {
            size += k->dataSize();
            auto super = k->superName ? byName.find(*k->superName) : byName.end();
            k = super == byName.end() ? nullptr : super->second;
        }
        return size;
    };
    for (const RecordedClass& c : host.classes()) {
        ClassFacts k;
        k.name = c.name.value_or("");
        k.superName = c.superName;
        k.problems = c.problems;
        const std::uint64_t size = dataSize(c);
        for (const RecordedProperty& p : c.properties)
            k.properties.push_back(propertyFacts(p, size, path, "property " + k.name + "."));
        for (const RecordedMethod& m : c.methods) k.methods.push_back(methodFacts(m, size, host, path, "method " + k.name + "."));
        findForwarding(c, size, k.methods, path);
        for (const RecordedMethod& m : c.sharedMethods) {
            MethodFacts f = methodFacts(m, size, host, path, "shared method " + k.name + ".");
            if (auto offset = offsetIn(*library, m.function); offset && globalsByRoutine.count(*offset))
                f.globalForm = globalsByRoutine[*offset];
            k.shared.push_back(std::move(f));
        }
        for (const RecordedEvent& e : c.events) k.events.push_back(e.declaration.value_or(""));
        for (const RecordedConstant& x : c.constants) k.constants.push_back(x.declaration.value_or(""));
        facts.classes.push_back(std::move(k));
    }
    for (std::size_t i = started; i < host.log().size(); ++i) facts.hostUse.insert(host.log()[i].name());
    for (std::size_t i = 0; i < host.globals().size(); ++i)
        for (const std::string& p : host.globals()[i].problems)
            facts.problems.push_back("global " + std::to_string(i + 1) + ": " + p);
    facts.classNames = needs::classNames(recordingOf(host));
    keep(std::move(library));
    return true;
}

}  // namespace

std::optional<LibraryFacts> gatherFacts(const std::string& path, std::string& error) {
    LibraryFacts facts;
    if (!gather(path, facts, error)) return std::nullopt;
    return facts;
}

}  // namespace inspection
