// The interface reference: what a REALbasic program finds in each library
// and what each member gives, found by calling every routine the way the
// host does rather than by reading the plug-in's sources.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "check.h"
#include "declaration.h"
#include "inspection.h"
#include "isolation.h"
#include "readable.h"
#include "record.h"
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

struct MethodFacts {
    std::string declaration;
    std::optional<MethodDeclaration> parsed;
    Kind kind = Kind::Void;
    std::string result;
    bool assignable = false;      // a setter: a program may assign to it
    bool assignmentKept = false;  // reading after an assignment gave something else
    std::optional<std::size_t> forwardsTo;
    bool forwardsArguments = false;
    std::optional<std::string> releasesByRef;  // the parameter emptied
    std::optional<std::string> globalForm;     // on hosts before 2006.04
};

struct PropertyFacts {
    std::string name;
    std::string type;
    bool standard = false;
    bool readOnly = false;
    std::string result;
    bool assignmentKept = false;
    std::optional<std::string> notCalled;  // why the getter was not called
};

struct ClassFacts {
    std::string name;
    std::optional<std::string> superName;
    std::vector<PropertyFacts> properties;
    std::vector<MethodFacts> methods;
    std::vector<MethodFacts> shared;
    std::vector<std::string> events;
    std::vector<std::string> constants;
    std::vector<std::string> problems;  // what the host could not follow, as the listing says
};

struct LibraryFacts {
    std::string name;
    std::vector<ClassFacts> classes;
    std::vector<std::string> globals;  // on hosts before 2006.04
    bool legacyMirrors = true;         // hosts before 5.9 get the same members
    std::set<std::string> hostUse;     // entry points the members looked up or called
    std::vector<std::string> problems; // of the globals and the lookups, as the listing says
};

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
    f.standard = p.getter == static_cast<Address>(StandardAccessor);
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

std::string constantValue(const std::string& declaration) {
    auto parsed = parseConstant(declaration);
    if (!parsed) return "(does not parse)";
    const ConstantDeclaration& k = *parsed.value;
    switch (k.form) {
        case ConstantDeclaration::Form::Decimal: return std::to_string(k.number);
        case ConstantDeclaration::Form::Hexadecimal: {
            std::ostringstream hex;
            hex << "&h" << std::uppercase << std::hex << k.number;
            return code(hex.str()) + " (" + std::to_string(k.number) + ")";
        }
        case ConstantDeclaration::Form::Octal:
        case ConstantDeclaration::Form::Binary: return code(k.written) + " (" + std::to_string(k.number) + ")";
        case ConstantDeclaration::Form::Colour:
        case ConstantDeclaration::Form::Real:
        case ConstantDeclaration::Form::Boolean: return code(k.written);
        case ConstantDeclaration::Form::String: return code("\"" + k.text + "\"");
    }
    return {};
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
    keep(std::move(library));
    return true;
}

// --- the facts as a child sends them ---

using record::json;

json optional(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

json toJson(const MethodFacts& m) {
    return {{"declaration", m.declaration},
            {"called", m.parsed.has_value()},
            {"kind", static_cast<int>(m.kind)},
            {"result", m.result},
            {"assignable", m.assignable},
            {"assignmentKept", m.assignmentKept},
            {"forwardsTo", m.forwardsTo ? json(*m.forwardsTo) : json(nullptr)},
            {"forwardsArguments", m.forwardsArguments},
            {"releasesByRef", optional(m.releasesByRef)},
            {"globalForm", optional(m.globalForm)}};
}

json toJson(const LibraryFacts& l) {
    json classes = json::array();
    for (const ClassFacts& c : l.classes) {
        json properties = json::array(), methods = json::array(), shared = json::array();
        for (const PropertyFacts& p : c.properties)
            properties.push_back({{"name", p.name},
                                  {"type", p.type},
                                  {"standard", p.standard},
                                  {"readOnly", p.readOnly},
                                  {"result", p.result},
                                  {"assignmentKept", p.assignmentKept},
                                  {"notCalled", optional(p.notCalled)}});
        for (const MethodFacts& m : c.methods) methods.push_back(toJson(m));
        for (const MethodFacts& m : c.shared) shared.push_back(toJson(m));
        classes.push_back({{"name", c.name},
                           {"superName", optional(c.superName)},
                           {"properties", std::move(properties)},
                           {"methods", std::move(methods)},
                           {"shared", std::move(shared)},
                           {"events", c.events},
                           {"constants", c.constants},
                           {"problems", c.problems}});
    }
    return {{"classes", std::move(classes)},
            {"globals", l.globals},
            {"legacyMirrors", l.legacyMirrors},
            {"hostUse", l.hostUse},
            {"problems", l.problems}};
}

std::vector<std::string> textsFrom(const json& list) {
    std::vector<std::string> out;
    for (const json& t : record::array(list)) out.push_back(record::text(t));
    return out;
}

// A method's facts, checked against what the parent can see itself: a
// method called has a declaration that parses, of the kind it says, and
// forwards only to a sibling.
MethodFacts methodFrom(const json& j, std::size_t siblings) {
    using namespace record;
    MethodFacts m;
    m.declaration = text(field(j, "declaration"));
    const std::int64_t kind = integer(field(j, "kind"));
    // Int64 is the last kind: results in edx:eax (Int64, UInt64, Currency).
    if (kind < 0 || kind > static_cast<int>(Kind::Int64)) throw Malformed("a result of no known kind");
    m.kind = static_cast<Kind>(kind);
    if (boolean(field(j, "called"))) {
        auto parsed = parseMethod(m.declaration);
        if (!parsed || resultKind(*parsed.value) != m.kind) throw Malformed("a method called that cannot be");
        m.parsed = *parsed.value;
    }
    m.result = text(field(j, "result"));
    m.assignable = boolean(field(j, "assignable"));
    m.assignmentKept = boolean(field(j, "assignmentKept"));
    if (const json& to = field(j, "forwardsTo"); !to.is_null()) {
        m.forwardsTo = word(to);
        if (*m.forwardsTo >= siblings) throw Malformed("forwarding to no sibling");
    }
    m.forwardsArguments = boolean(field(j, "forwardsArguments"));
    m.releasesByRef = optionalText(field(j, "releasesByRef"));
    m.globalForm = optionalText(field(j, "globalForm"));
    return m;
}

LibraryFacts factsFrom(const json& j, const std::string& name) {
    using namespace record;
    LibraryFacts l;
    l.name = name;
    for (const json& c : array(field(j, "classes"))) {
        ClassFacts k;
        k.name = text(field(c, "name"));
        k.superName = optionalText(field(c, "superName"));
        for (const json& p : array(field(c, "properties")))
            k.properties.push_back({text(field(p, "name")), text(field(p, "type")), boolean(field(p, "standard")),
                                    boolean(field(p, "readOnly")), text(field(p, "result")),
                                    boolean(field(p, "assignmentKept")), optionalText(field(p, "notCalled"))});
        const json& methods = array(field(c, "methods"));
        for (const json& m : methods) k.methods.push_back(methodFrom(m, methods.size()));
        const json& shared = array(field(c, "shared"));
        for (const json& m : shared) k.shared.push_back(methodFrom(m, shared.size()));
        k.events = textsFrom(field(c, "events"));
        k.constants = textsFrom(field(c, "constants"));
        k.problems = textsFrom(field(c, "problems"));
        l.classes.push_back(std::move(k));
    }
    l.globals = textsFrom(field(j, "globals"));
    l.legacyMirrors = boolean(field(j, "legacyMirrors"));
    for (std::string& u : textsFrom(field(j, "hostUse"))) l.hostUse.insert(std::move(u));
    l.problems = textsFrom(field(j, "problems"));
    return l;
}

// --- Markdown ---

}  // namespace

// Plug-in texts in Markdown: first as the terminal shows them (controls and
// newlines as `\xNN`, so a row stays one line), then so that the table and
// the page keep their shape. In a code span nothing is markup, but a `|`
// still ends a table cell and a backtick the span: the span's fence is one
// backtick longer than the longest run inside, and `|` is written `\|`,
// which tables read as a `|` even in code.
std::string code(std::string_view raw) {
    if (raw.empty()) return "(no text)";  // an empty span would show its backticks
    const std::string text = shown(raw);
    std::size_t run = 0, longest = 0;
    for (char c : text) longest = std::max(longest, run = c == '`' ? run + 1 : 0);
    const std::string fence(longest + 1, '`');
    const bool pad = longest && (text.front() == '`' || text.back() == '`');
    std::string out = fence + (pad ? " " : "");
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out + (pad ? " " : "") + fence;
}

namespace {

// Outside code: characters that could start HTML are entities, those that
// could start emphasis, a link or a code span, or end a cell, are escaped.
std::string plain(std::string_view raw) {
    std::string out;
    for (char c : shown(raw)) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c && std::strchr("\\`*_[]|", c)) out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

std::string anchor(std::string_view heading) {
    std::string out = "#";
    for (char c : heading)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string link(std::string_view name) {
    return name.empty() ? "(no name)" : "[" + code(name) + "](" + anchor(name) + ")";
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += i + 1 == items.size() ? (items.size() > 2 ? ", and " : " and ") : ", ";
        out += items[i];
    }
    return out;
}

std::string describe(const MethodFacts& m, const std::vector<MethodFacts>& siblings) {
    if (!m.parsed) return plain(m.result);
    std::vector<std::string> effects;
    if (m.forwardsTo)
        effects.push_back((m.forwardsArguments ? "passes its arguments on to " : "calls ") +
                          code(siblings[*m.forwardsTo].declaration));
    if (m.releasesByRef)
        effects.push_back("sets " + code(*m.releasesByRef) + " to nil, releasing the object it held");
    std::string out = joined(effects);
    if (m.kind != Kind::Void) out += (out.empty() ? "gives " : ", and gives ") + plain(m.result);
    else if (out.empty()) out = "does nothing";
    if (m.assignable)
        out += m.assignmentKept ? "; can be assigned to" : "; can be assigned to, which has no effect";
    if (m.globalForm) out += "; on hosts before 2006.04 it is the global method " + code(*m.globalForm);
    return out;
}

void methodTable(std::ostream& out, const char* heading, const std::vector<MethodFacts>& methods) {
    if (methods.empty()) return;
    out << "\n| " << heading << " | What it does |\n|---|---|\n";
    for (const MethodFacts& m : methods)
        out << "| " << (m.declaration.empty() ? "(no declaration)" : code(m.declaration)) << " | "
            << describe(m, methods) << " |\n";
}

// Whether the members could raise an event: only through the host.
std::string raised(const std::set<std::string>& hostUse) {
    if (hostUse.empty()) return "never raised: no member calls into the host";
    if (hostUse == std::set<std::string>{entryName(Entry::REALUnlockObject)})
        return "never raised: no member calls into the host but to release an object";
    std::vector<std::string> names;
    for (const std::string& n : hostUse) names.push_back(code(n));
    return "members call into the host for " + joined(names);
}

// What the host could not follow, as the listing says it.
void problems(std::ostream& out, const std::vector<std::string>& list) {
    if (list.empty()) return;
    out << "\nWhat the host could not read:\n\n";
    for (const std::string& p : list) out << "- " << plain(p) << "\n";
}

void writeClass(std::ostream& out, const ClassFacts& c, const std::set<std::string>& hostUse) {
    out << "\n### " << (c.name.empty() ? "(no name)" : plain(c.name)) << "\n\n";
    if (c.superName)
        out << "Subclass of " << link(*c.superName) << ", whose properties and members it has as well.\n";
    else
        out << "No superclass.\n";
    if (!c.properties.empty()) {
        out << "\n| Property | Type | Access | What it does |\n|---|---|---|---|\n";
        for (const PropertyFacts& p : c.properties) {
            out << "| " << code(p.name) << " | " << plain(p.type) << " | " << (p.readOnly ? "read-only" : "read-write")
                << " | ";
            if (p.standard) out << "kept by the host: the last value assigned";
            else if (p.notCalled) out << plain(*p.notCalled);
            else if (p.readOnly) out << "gives " << plain(p.result);
            else out << "gives " << plain(p.result) << (p.assignmentKept ? "" : "; an assignment has no effect");
            out << " |\n";
        }
    }
    methodTable(out, "Method", c.methods);
    methodTable(out, "Shared method", c.shared);
    if (!c.events.empty()) {
        out << "\n| Event | What it does |\n|---|---|\n";
        for (const std::string& e : c.events) out << "| " << code(e) << " | " << raised(hostUse) << " |\n";
    }
    if (!c.constants.empty()) {
        out << "\n| Constant | Value |\n|---|---|\n";
        for (const std::string& k : c.constants) {
            auto parsed = parseConstant(k);
            out << "| " << code(parsed ? parsed.value->name : k) << " | " << constantValue(k) << " |\n";
        }
    }
    problems(out, c.problems);
}

// Every type name the library's declarations use.
std::set<std::string> typesNamed(const LibraryFacts& library) {
    std::set<std::string> types;
    auto method = [&](const MethodDeclaration& m) {
        for (const Parameter& p : m.parameters) types.insert(lowered(p.type));
        if (m.resultType) types.insert(lowered(*m.resultType));
    };
    for (const ClassFacts& c : library.classes) {
        for (const PropertyFacts& p : c.properties) types.insert(lowered(p.type));
        for (const auto* list : {&c.methods, &c.shared})
            for (const MethodFacts& m : *list)
                if (m.parsed) method(*m.parsed);
        for (const std::string& e : c.events)
            if (auto parsed = parseEvent(e)) method(*parsed.value);
    }
    return types;
}

void writeLibrary(std::ostream& out, const LibraryFacts& library, const std::vector<LibraryFacts>& all) {
    out << "\n## " << plain(library.name) << "\n\n";
    std::vector<std::string> classes;
    for (const ClassFacts& c : library.classes) classes.push_back(link(c.name));
    out << "Registers, in this order: " << joined(classes) << ".\n";

    const std::set<std::string> types = typesNamed(library);
    std::vector<std::string> needs;
    for (const LibraryFacts& other : all) {
        if (&other == &library) continue;
        std::vector<std::string> named;
        for (const ClassFacts& c : other.classes)
            if (types.count(lowered(c.name))) named.push_back(link(c.name));
        if (!named.empty()) needs.push_back(plain(other.name) + " (" + joined(named) + ")");
    }
    if (!needs.empty())
        out << "\nIts declarations name classes of " << joined(needs) << ": install "
            << (needs.size() > 1 ? "those libraries" : "that library") << " as well.\n";

    out << "\nOn older hosts:\n\n";
    if (library.globals.empty()) {
        out << "- Hosts before 2006.04 receive the classes as they are.\n";
    } else {
        std::vector<std::string> globals;
        for (const std::string& g : library.globals) globals.push_back(code(g));
        out << "- Hosts before 2006.04 receive no shared methods; each is a global method instead: "
            << joined(globals) << ".\n";
    }
    out << (library.legacyMirrors
                ? "- Hosts before 5.9 receive the method lists in the older record layout, without flags: the same "
                  "methods with the same routines.\n"
                : "- Hosts before 5.9 receive method lists that differ from the newer ones; `inspector --check` "
                  "names the differences.\n");
    problems(out, library.problems);
    for (const ClassFacts& c : library.classes) writeClass(out, c, library.hostUse);
}

}  // namespace

json referenceFacts(const std::string& path, std::string& error) {
    LibraryFacts facts;
    if (!gather(path, facts, error)) return nullptr;
    return toJson(facts);
}

std::string referenceMarkdown(const std::vector<std::pair<std::string, json>>& sent) {
    std::vector<LibraryFacts> libraries;
    for (const auto& [name, facts] : sent) libraries.push_back(factsFrom(facts, name));
    std::ostringstream out;
    out << "# Interface reference\n\n"
           "What a REALbasic program finds in each plug-in library, and what each member does. Generated by "
           "`inspector --reference` from the libraries themselves, calling each member the way the host does.\n\n";
    std::vector<std::string> names;
    for (const LibraryFacts& l : libraries) names.push_back("[" + plain(l.name) + "](" + anchor(l.name) + ")");
    out << "Libraries: " << joined(names) << ".\n";
    for (const LibraryFacts& l : libraries) writeLibrary(out, l, libraries);
    return out.str();
}

void checkFacts(const json& facts) { factsFrom(facts, ""); }

std::string reference(const std::vector<std::string>& paths, std::string& error) {
    std::vector<std::pair<std::string, json>> sent;
    for (const std::string& path : paths) {
        json facts = referenceFacts(path, error);
        if (facts.is_null()) return {};
        // Through the wire form, as from a child.
        sent.emplace_back(libraryName(path), *record::decode(record::encode(facts)));
    }
    return referenceMarkdown(sent);
}

}  // namespace inspection
