// Checking what a host received against what every host relies on.
#include "check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

#include "declaration.h"

namespace simhost {
namespace {

// The accessor marker, in the form addresses are recorded in, so that a getter or setter can be
// compared with it directly. It stands in place of a routine and is not one to call.
constexpr Address kStandard = static_cast<Address>(StandardAccessor);

// Positions count from 1 in messages: index 2 of kind "method" with the text "foo()" gives: method
// 3 "foo()". A null text leaves just the kind and number, which still tell unnamed entries apart.
std::string label(std::string_view kind, std::size_t index, const std::optional<std::string>& text) {
    std::string out = std::string(kind) + " " + std::to_string(index + 1);
    if (text) out += " \"" + *text + "\"";
    return out;
}

// The parser's column counts from 0 and the message from 1, so an error at the first character
// reads "column 1".
std::string unparsable(const ParseError& error) {
    return "declaration does not parse: column " + std::to_string(error.column + 1) + ": " + error.message;
}

// The violations of one owner (a class, or the globals), with the entries
// seen so far under each signature.
class Owner {
public:
    // The lists are held by reference and pointer, so they must outlive the Owner. Without notes,
    // style() records nothing. Each class needs an Owner of its own: seen_ lives as long as the
    // Owner, so a signature clashes just with entries of the same class.
    Owner(std::vector<Violation>& out, std::string owner, std::vector<Violation>* notes = nullptr)
        : out_(out), notes_(notes), owner_(std::move(owner)) {}

    void add(std::string member, std::string message) {
        out_.push_back({owner_, std::move(member), std::move(message)});
    }

    // A text that reads, noted when this project would write it otherwise.
    template <class T>
    void style(const std::string& member, const Parsed<T>& parsed) {
        if (notes_ && parsed.houseStyle)
            notes_->push_back({owner_, member, "house style writes \"" + *parsed.houseStyle + "\""});
    }

    void reserved(const std::string& member, const std::vector<ReservedWord>& words) {
        for (const ReservedWord& w : words) {
            if (!w.value) continue;
            const std::string which = "reserved word " + std::to_string(w.number);
            // A pointer is reported without its value, which would depend on where the library was
            // loaded; a plain word is reported with its value. The number is the word's position
            // in the whole record, as reservedOf works it out.
            add(member, w.pointer ? which + " is not null" : which + " is " + std::to_string(w.value));
        }
    }

    // The first entry of this kind with this key, or a note against this one.
    void unique(std::string_view kind, const std::string& member, const std::string& key, std::string_view same) {
        // The kind is part of the key, so a property and a constant may share a name. try_emplace
        // leaves an existing entry alone, so a third duplicate is still compared with the first
        // and its message names the first, not the second.
        auto [first, added] = seen_.try_emplace(std::string(kind) + ":" + key, member);
        if (!added) add(member, "same " + std::string(same) + " as " + first->second);
    }

    // Methods and shared methods are one set of overloads.
    void method(std::string_view kind, std::size_t index, const RecordedMethod& m) {
        const std::string member = label(kind, index, m.declaration);
        // A missing function does not end the check: the declaration is still parsed and compared,
        // so one entry can give both findings.
        if (!m.function) add(member, "no function");
        if (!m.declaration) return;  // the copy noted the null text
        auto parsed = parseMethod(*m.declaration);
        if (!parsed) return add(member, unparsable(parsed.error));
        style(member, parsed);
        // Methods and shared methods both use the fixed kind "method" here, so they clash with
        // each other, while the label in the message still says which of the two an entry is.
        unique("method", member, signature(*parsed.value), "name and parameter types");
    }

private:
    std::vector<Violation>& out_;
    std::vector<Violation>* notes_;
    std::string owner_;
    // From the kind, a colon and the signature or lowered name to the label of the first entry
    // that had it.
    std::map<std::string, std::string> seen_;
};

std::string className(const RecordedClass& c, std::size_t index) {
    return c.name ? *c.name : "class " + std::to_string(index + 1);
}

void checkProperty(Owner& owner, std::size_t index, const RecordedProperty& p) {
    const std::string member = label("property", index, p.name);
    owner.reserved(member, reservedWords(p.record));
    // A missing getter is a violation, but a missing setter is not: a property may be read-only.
    if (!p.getter) owner.add(member, "no getter");
    // The marker must stand in both accessors or in neither, and the two comparisons differ
    // exactly when one side has it. With the marker in the getter and null in the setter, the
    // first message is chosen.
    if ((p.getter == kStandard) != (p.setter == kStandard))
        owner.add(member, p.getter == kStandard ? "StandardAccessor in the getter but not in the setter"
                                                : "StandardAccessor in the setter but not in the getter");
    // Names are compared lowered, so "Width" and "width" count as the same. A null name is
    // skipped, as the copy has already put it among the class's problems.
    if (p.name) owner.unique("property", member, lowered(*p.name), "name");
}

// Where each class name is registered, in order, built once so that finding
// a superclass takes no scan of the classes.
using ClassesByName = std::unordered_map<std::string_view, std::vector<std::size_t>>;
ClassesByName classesByName(const Host& host) {
    // The keys are views into the names the host holds, so the map must not outlive the host or be
    // used after its classes change. Indices go in rising order, which the binary search in
    // checkClass and the front() in dataSizes rely on. Classes without a name are left out.
    ClassesByName out;
    for (std::size_t i = 0; i < host.classes().size(); ++i)
        if (const auto& name = host.classes()[i].name) out[*name].push_back(i);
    return out;
}

void checkClass(const Host& host, const ClassesByName& byName, std::size_t index, std::vector<Violation>& out,
                std::vector<Violation>* notes) {
    const RecordedClass& c = host.classes()[index];
    Owner owner(out, className(c, index), notes);
    const ClassDefinition& r = c.record;

    if (c.version() != kPluginInterfaceVersion)
        owner.add("", "version " + std::to_string(c.version()) + ", not " + std::to_string(kPluginInterfaceVersion));
    owner.reserved("", reservedWords(r));
    if (c.dataSize() > kMaxInstanceData) owner.add("", instanceDataTooLarge(c.dataSize()));
    // Nulls with a count, counts out of bounds and null texts, as the copy met them.
    for (const std::string& problem : c.problems) owner.add("", problem);
    // The opposite case, a count without an address, is among the problems added just above.
    for (const RecordArray& a : arraysOf(r))
        if (a.address && !a.count) owner.add("", std::string(a.what) + " given with count 0");

    if (c.superName) {
        const std::string& super = *c.superName;
        // Finds the registrations of the superclass's name that come after this class. For a class
        // at index 2 and that name at 0, 3 and 5, the search starts at 3 and gives two violations.
        // A name that no class here has gives none.
        if (auto same = byName.find(super); same != byName.end())
            for (auto later = std::upper_bound(same->second.begin(), same->second.end(), index);
                 later != same->second.end(); ++later)
                owner.add("", "registered before its superclass " + super);
        // The host gives a subclass its superclass's data, routines and properties.
        if (c.dataSize()) owner.add("", "a subclass with instance data (" + std::to_string(c.dataSize()) + " bytes)");
        if (c.constructor()) owner.add("", "a subclass with a constructor routine");
        if (c.destructor()) owner.add("", "a subclass with a destructor routine");
        // This tests the count in the record, not the copied list, so it is reported even when the
        // array could not be followed. It is printed unsigned: -1 appears as 4294967295.
        if (r.propertyCount)
            owner.add("", "a subclass with properties of its own (" +
                              std::to_string(static_cast<std::uint32_t>(r.propertyCount)) + ")");
    }

    for (std::size_t i = 0; i < c.properties.size(); ++i) checkProperty(owner, i, c.properties[i]);
    // The host writes a standard property's value at its offset: within the
    // object, and over no other property's.
    if (!c.superName) {
        std::vector<Field> fields;
        // Leads from a field back to its property, since skipped properties shift the positions.
        // With standard properties at 0 and 2, field 1 is the property at index 2 and is reported
        // as property 3.
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < c.properties.size(); ++i) {
            const RecordedProperty& p = c.properties[i];
            // A property whose name or type could not be copied is left out of the placement; the
            // copy has noted the reason.
            if (!p.standard() || !p.name || !p.type) continue;
            fields.push_back({*p.name, *p.type, p.accessorParameter});
            indices.push_back(i);
        }
        for (const PlacementProblem& problem : placementProblems(fields, c.dataSize()))
            owner.add(label("property", indices[problem.field], c.properties[indices[problem.field]].name),
                      problem.text);
    }
    // Methods go before shared methods through the same Owner, so when one of each clashes, the
    // shared method gets the violation.
    for (std::size_t i = 0; i < c.methods.size(); ++i) owner.method("method", i, c.methods[i]);
    for (std::size_t i = 0; i < c.sharedMethods.size(); ++i) owner.method("shared method", i, c.sharedMethods[i]);
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const RecordedEvent& e = c.events[i];
        const std::string member = label("event", i, e.declaration);
        owner.reserved(member, reservedWords(e.record));
        // Reserved words are checked first because they need no text. The missing declaration
        // itself is already among the class's problems.
        if (!e.declaration) continue;
        auto parsed = parseEvent(*e.declaration);
        if (!parsed) {
            owner.add(member, unparsable(parsed.error));
            // Without a parsed declaration there is no signature, so this entry takes no part in
            // the search for duplicates.
            continue;
        }
        owner.style(member, parsed);
        owner.unique("event", member, signature(*parsed.value), "name and parameter types");
    }
    for (std::size_t i = 0; i < c.constants.size(); ++i) {
        const RecordedConstant& k = c.constants[i];
        const std::string member = label("constant", i, k.declaration);
        owner.reserved(member, reservedWords(k.record));
        if (!k.declaration) continue;
        auto parsed = parseConstant(*k.declaration);
        if (!parsed) {
            owner.add(member, unparsable(parsed.error));
            continue;
        }
        owner.style(member, parsed);
        // A constant has no parameter types to tell it apart, so the lowered name alone is its
        // key.
        owner.unique("constant", member, lowered(parsed.value->name), "name");
    }
}

// Where the host reads a result of this kind.
const char* registerOf(Kind kind) {
    switch (kind) {
        // Void leaves the switch and reaches the text after it. Having no default lets a compiler
        // warn when a Kind is added and not handled here.
        case Kind::Void: break;
        case Kind::Int64: return "edx:eax";
        case Kind::Double:
        case Kind::Single: return "the FPU stack";
        case Kind::Boolean:
        case Kind::Integer:
        case Kind::String:
        case Kind::Object: return "eax";
    }
    return "no register";
}

// The instance data each class's objects get: its own, or its superclass's
// (the first class of that name, as the host finds it). None when the chain
// leaves the library, loops or asks too much. Each class is followed once,
// so a deep chain costs no more than many short ones.
std::vector<std::optional<std::uint64_t>> dataSizes(const Host& host) {
    const std::vector<RecordedClass>& classes = host.classes();
    const ClassesByName byName = classesByName(host);
    // Open is not visited yet, Following is on the chain being walked now, and Known has its final
    // answer, even if that answer is none.
    enum class State : unsigned char { Open, Following, Known };
    std::vector<State> state(classes.size(), State::Open);
    std::vector<std::optional<std::uint64_t>> size(classes.size());
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < classes.size(); ++start) {
        std::optional<std::uint64_t> found;
        chain.clear();
        // Walks up from start until something settles the size. If C extends B and B extends A,
        // which has 8 bytes, the chain holds C, B and A, and each gets 8; the later turns for B
        // and A then stop at once.
        for (std::size_t at = start;;) {
            if (state[at] == State::Known) {
                found = size[at];
                break;
            }
            // The size stays empty, so the whole chain gets none, including classes that merely
            // lead into the loop.
            if (state[at] == State::Following) break;  // a loop
            state[at] = State::Following;
            chain.push_back(at);
            const RecordedClass& c = classes[at];
            if (!c.superName) {
                if (c.dataSize() <= kMaxInstanceData) found = c.dataSize();
                break;
            }
            auto super = byName.find(*c.superName);
            if (super == byName.end()) break;
            at = super->second.front();
        }
        // The whole chain becomes Known before the next start, so meeting Following can only mean
        // a class of the current walk.
        for (std::size_t k : chain) {
            size[k] = found;
            state[k] = State::Known;
        }
    }
    return size;
}

}  // namespace

std::vector<Violation> checkResults(const Host& host, const Calling& calling) {
    std::vector<Violation> out;
    // Just the wrong register becomes a violation; other outcomes of the call add nothing.
    auto check = [&](const std::string& owner, const std::string& member, Call call, Kind kind) {
        if (call.outcome == Call::Outcome::WrongRegister)
            out.push_back({owner, member,
                           std::string("does not give its result where the host reads it (") + registerOf(kind) + ")"});
    };
    // Whether to call it: not if it crashed before, which is its finding.
    auto calls = [&](const std::string& owner, const std::string& member, const std::string& phase) {
        // An empty calling means there is nothing to report, so the member is called. Otherwise it
        // is told the member's name before the call, and a report from it becomes the violation
        // and makes the caller skip the call.
        auto report = calling ? calling(phase) : std::nullopt;
        if (report) out.push_back({owner, member, *report});
        return !report;
    };
    auto method = [&](const std::string& owner, std::string_view what, std::size_t i, const RecordedMethod& m,
                      Instance& instance) {
        // These entries are passed over quietly because checkRegistration reports them, and
        // without a parsed declaration there is no result kind to compare with.
        if (!m.function || !m.declaration || !parseMethod(*m.declaration)) return;
        const std::string member = label(what, i, m.declaration);
        // Builds the text that calling receives: "method A.foo()" for a class A, but "global
        // foo()" for a global, whose empty owner also drops the dot.
        if (!calls(owner, member, std::string(what) + " " + (owner.empty() ? "" : owner + ".") + *m.declaration))
            return;
        check(owner, member, callMethod(m, instance), resultKind(*parseMethod(*m.declaration).value));
    };
    const auto sizes = dataSizes(host);
    for (std::size_t index = 0; index < host.classes().size(); ++index) {
        const RecordedClass& c = host.classes()[index];
        const auto& size = sizes[index];
        // With no known size, an object with the right amount of data cannot be made, so none of
        // the class's routines is called.
        if (!size) continue;
        const std::string owner = className(c, index);
        // The same object is passed to each call on this class: getters first, then methods, then
        // shared methods.
        Instance instance(*size);
        for (std::size_t i = 0; i < c.properties.size(); ++i) {
            const RecordedProperty& p = c.properties[i];
            // The marker is not the address of a routine, so calling it would jump to a
            // meaningless place.
            if (!p.getter || p.getter == kStandard) continue;
            if (!calls(owner, label("property", i, p.name), "getter " + owner + "." + p.name.value_or("(null)")))
                continue;
            // Without a type, the result is expected where an object's would be, in eax.
            Kind kind = p.type ? kindOfType(*p.type) : Kind::Object;
            check(owner, label("property", i, p.name), callGetter(p, instance), kind);
        }
        for (std::size_t i = 0; i < c.methods.size(); ++i) method(owner, "method", i, c.methods[i], instance);
        for (std::size_t i = 0; i < c.sharedMethods.size(); ++i)
            method(owner, "shared method", i, c.sharedMethods[i], instance);
    }
    // Globals belong to no class, so they share an object without data.
    Instance none(0);
    for (std::size_t i = 0; i < host.globals().size(); ++i)
        if (host.globals()[i].read) method("", "global", i, host.globals()[i], none);
    return out;
}

std::optional<std::int64_t> offsetIn(const Library& library, Address address) {
    if (!address) return std::nullopt;
    // An address 0x10001200 in a library at 0x10000000 gives 0x1200, and so does 0x20001200 in a
    // load at 0x20000000.
    return static_cast<std::int64_t>(address) - library.base();
}

std::optional<OldHosts> startOldHosts(const std::string& path, std::string& error) {
    OldHosts old;
    old.library = Library::load(path, error);
    // The second load is tried only if the first succeeded, so the single test below covers a
    // failure of either.
    if (old.library) old.legacyLibrary = Library::load(path, error);
    if (!old.legacyLibrary) return std::nullopt;
    Profile newer, older;
    // The versions lie on either side of the change from three-word to four-word method records.
    // Each host starts its own load of the file.
    newer.version = 5.9;
    older.version = 5.8;
    old.host = std::make_unique<Host>(newer);
    old.host->start(*old.library);
    old.legacyHost = std::make_unique<Host>(older);
    old.legacyHost->start(*old.legacyLibrary);
    return old;
}

std::vector<Violation> checkRegistration(const Host& host, std::vector<Violation>* notes) {
    std::vector<Violation> out;
    const ClassesByName byName = classesByName(host);
    for (std::size_t i = 0; i < host.classes().size(); ++i) checkClass(host, byName, i, out, notes);
    Owner globals(out, "", notes);
    for (std::size_t i = 0; i < host.globals().size(); ++i) {
        const RecordedGlobal& g = host.globals()[i];
        // Problems are added before read is tested, because a record that could not be read has
        // nothing but its problems to show.
        for (const std::string& problem : g.problems) globals.add(label("global", i, g.declaration), problem);
        if (g.read) globals.method("global", i, g);
    }
    // Names the resolver could not read: the first lookup with each problem,
    // and how many more had it, as a plug-in asking in a loop repeats itself.
    std::vector<std::pair<std::size_t, std::string>> first;
    // The list above keeps one entry for each problem, in order of lookup, and this map counts the
    // repeats. Lookups 2, 5 and 9 with the same problem give one violation for "lookup 2", ending
    // in "(and 2 more lookups)".
    std::map<std::string, std::size_t> more;
    std::size_t lookup = 0;
    for (const Event& e : host.log()) {
        if (e.type != Event::Type::Lookup) continue;
        // Counted before the problem is looked at, so the number is the place among all lookups
        // and not just the failed ones.
        ++lookup;
        if (e.problem.empty()) continue;
        if (more.try_emplace(e.problem, 0).second) first.emplace_back(lookup, e.problem);
        else ++more[e.problem];
    }
    for (const auto& [n, problem] : first)
        globals.add("lookup " + std::to_string(n),
                    problem + (more[problem] ? " (and " + std::to_string(more[problem]) + " more lookups)" : ""));
    return out;
}

std::vector<Violation> checkLegacyLists(const Library& legacyLibrary, const Host& legacyHost,
                                        const Library& library, const Host& host) {
    std::vector<Violation> out;
    const auto& legacy = legacyHost.classes();
    const auto& current = host.classes();
    // Classes are paired by position up to the end of the longer list, so a surplus on either side
    // is reported.
    for (std::size_t i = 0; i < std::max(legacy.size(), current.size()); ++i) {
        if (i >= legacy.size()) {
            out.push_back({className(current[i], i), "", "not registered on a host before 5.9"});
            continue;
        }
        const RecordedClass& old = legacy[i];
        Owner owner(out, className(old, i));
        if (i >= current.size()) {
            owner.add("", "registered only on a host before 5.9");
            continue;
        }
        const RecordedClass& now = current[i];
        // Under different names these are not the same class, so their methods are not compared.
        // Two missing names count as equal.
        if (old.name != now.name) {
            owner.add("", "registered where a host of 5.9 gets " + className(now, i));
            continue;
        }
        // The counts come from the records as handed over, while the loop below walks the copied
        // lists. Those can be shorter than the count, or empty, when the copy stopped early, so
        // the loop ends with the shorter one.
        if (old.record.methodCount != now.record.methodCount)
            owner.add("", std::to_string(old.record.methodCount) + " methods in three-word records but " +
                              std::to_string(now.record.methodCount) + " in four-word ones");
        for (std::size_t m = 0; m < std::min(old.methods.size(), now.methods.size()); ++m) {
            const RecordedMethod& a = old.methods[m];
            const RecordedMethod& b = now.methods[m];
            const std::string member = label("method", m, b.declaration);
            auto differs = [&](const char* what, Address x, Address y) {
                // The two loads may lie at different bases, so offsets are compared and not
                // addresses. Null matches null, but differs from an address.
                if (offsetIn(legacyLibrary, x) != offsetIn(library, y))
                    owner.add(member, std::string("three-word record has another ") + what);
            };
            differs("function", a.function, b.function);
            differs("setter", a.setter, b.setter);
            differs("declaration", a.declarationAddress, b.declarationAddress);
        }
    }
    return out;
}

std::optional<CheckReport> checkLibrary(const std::string& path, const Profile& profile, std::string& error,
                                        const Calling& calling) {
    CheckReport report;
    {
        // This library and its host live only within these braces. The host is declared later and
        // so is destroyed first, and both are gone before startOldHosts loads the file again.
        auto library = Library::load(path, error);
        if (!library) return std::nullopt;
        Host host(profile);
        host.start(*library);
        report.classes = host.classes().size();
        report.globals = host.globals().size();
        // Taken before checkResults runs the library's getters and methods.
        report.received = recordingOf(host);
        report.violations = checkRegistration(host, &report.notes);
        auto results = checkResults(host, calling);
        report.violations.insert(report.violations.end(), results.begin(), results.end());
    }
    auto old = startOldHosts(path, error);
    // A failure here returns nothing at all, so the findings gathered above are dropped with the
    // report.
    if (!old) return std::nullopt;
    auto mirrored = checkLegacyLists(*old->legacyLibrary, *old->legacyHost, *old->library, *old->host);
    report.violations.insert(report.violations.end(), mirrored.begin(), mirrored.end());
    return report;
}

std::string Violation::text() const {
    std::string out = owner;
    // Empty parts bring no separator: an empty owner, the member "global 1" and the message "no
    // function" give "global 1: no function".
    for (const std::string* part : {&member, &message}) {
        if (part->empty()) continue;
        if (!out.empty()) out += ": ";
        out += *part;
    }
    return out;
}

}  // namespace simhost
