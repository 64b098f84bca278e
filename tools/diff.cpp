// The comparison of two interfaces as a host receives them, and its three
// printers. Names are matched as the host matches them, in any letter case;
// declarations are compared as the host reads them, so that spelling,
// spacing and parameter names never count.
#include "diff.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "declaration.h"
#include "inspection.h"
#include "text.h"

namespace diff {
namespace {

using interfaces::Access;
using interfaces::Class;
using interfaces::Interface;
using interfaces::Method;
using interfaces::Property;
using interfaces::Text;
using simhost::lowered;

// One pair's differences: the worst effect, and what each says.
struct Found {
    Effect effect = Effect::None;
    std::string what;
    void add(Effect e, const std::string& w) {
        effect = std::max(effect, e);
        what += (what.empty() ? "" : ", ") + w;
    }
};

std::string option(bool shown, const std::string& text) { return shown ? " | " + text : ""; }

// Each item as the line of an interface file that says it, with the
// options that tell it apart.
std::string classText(const Class& c) {
    return "class " + c.name + (c.superName ? " inherits " + *c.superName : "") + " | data " +
           std::to_string(c.dataSize) + " | flags " + std::to_string(c.flags);
}

std::string propertyText(const Property& p) {
    const char* access = p.access == Access::Standard   ? "standard"
                         : p.access == Access::ReadOnly ? "read-only"
                                                        : "read-write";
    return "property " + p.name + " As " + p.type + " | " + access +
           option(p.flags != interfaces::kPropertyFlags, "flags " + std::to_string(p.flags)) +
           option(p.parameter != 0, "parameter " + std::to_string(p.parameter));
}

// The three lists of method records: a class's methods and shared methods,
// and the global methods.
struct MethodKind {
    const char* keyword;  // of the interface line
    const char* noun;     // in what is said of it
    std::uint32_t flags;  // the line's default
};
constexpr MethodKind kInstance{"method", "method", interfaces::kMethodFlags};
constexpr MethodKind kShared{"shared", "shared method", interfaces::kSharedFlags};
constexpr MethodKind kGlobal{"global", "global method", interfaces::kSharedFlags};

std::string methodText(const Method& m, const MethodKind& kind) {
    return std::string(kind.keyword) + " " + m.declaration + option(m.setter, "setter") +
           option(m.flags != kind.flags, "flags " + std::to_string(m.flags));
}

// A declaration as the host reads it; its own text as the name when it
// cannot be read (only a library can hand such a one over).
struct Read {
    std::optional<simhost::MethodDeclaration> declaration;
    std::optional<simhost::ConstantDeclaration> constant;
    std::string name;  // as written
    std::string key;   // what matches it on the other side, in lower case
};

Read readMethod(const std::string& text, bool event) {
    Read r;
    auto parsed = event ? simhost::parseEvent(text) : simhost::parseMethod(text);
    if (parsed) {
        r.name = parsed.value->name;
        r.declaration = std::move(parsed.value);
    } else {
        r.name = text;
    }
    r.key = lowered(r.name);
    return r;
}

bool sameType(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

// A default value as the host reads it: a string as written, anything
// else (a number, Nil, True) in any letter case.
std::string defaultKey(const std::optional<std::string>& value) {
    if (!value) return {};
    return !value->empty() && value->front() == '"' ? *value : lowered(*value);
}

// Parameters and result of two declarations of one member. An event's
// parameters are a handler's: any change breaks the handlers written for it.
void compareDeclarations(const std::string& beforeText, const Read& before, const std::string& afterText,
                         const Read& after, bool event, Found& found) {
    if (!before.declaration || !after.declaration) {
        if (lowered(beforeText) != lowered(afterText)) found.add(Effect::Incompatible, "declaration changed");
        return;
    }
    const auto& a = before.declaration->parameters;
    const auto& b = after.declaration->parameters;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const simhost::Parameter &x = a[i], &y = b[i];
        const std::string n = "parameter " + std::to_string(i + 1);
        auto flag = [&](bool was, bool is, const char* word) {
            if (was != is) found.add(Effect::Incompatible, n + (is ? " made " : " no longer ") + word);
        };
        // A ParamArray is an array the routine gets; it is told as such below.
        if (!sameType(x.type, y.type) || (x.array && !x.paramArray) != (y.array && !y.paramArray))
            found.add(Effect::Incompatible, n + " type changed");
        flag(x.byRef, y.byRef, "ByRef");  // ByVal is the default, written or not
        flag(x.optional, y.optional, "Optional");
        flag(x.paramArray, y.paramArray, "ParamArray");
        flag(x.assigns, y.assigns, "Assigns");
        if (defaultKey(x.defaultValue) != defaultKey(y.defaultValue))
            found.add(Effect::Incompatible, n + " default value changed");
    }
    if (b.size() > common) {
        // Calls written for the old declaration can leave out what can be left out.
        const bool omissible = !event && std::all_of(b.begin() + common, b.end(), [](const simhost::Parameter& p) {
            return p.optional || p.defaultValue || p.paramArray;
        });
        found.add(omissible ? Effect::Compatible : Effect::Incompatible,
                  omissible ? "Optional parameter added at the end" : "parameter added");
    } else if (a.size() > common) {
        found.add(Effect::Incompatible, "parameter removed");
    }
    const auto &r = before.declaration->resultType, &s = after.declaration->resultType;
    if (r.has_value() != s.has_value() || (r && !sameType(*r, *s)))
        found.add(Effect::Incompatible, "result type changed");
}

// Pairs of entries whose keys match, each side in its own order: each old
// entry not yet paired with the first new one of its key not yet paired.
struct Pairing {
    std::vector<std::optional<std::size_t>> partner;  // of each old entry
    std::vector<bool> taken;                          // of each new entry
    Pairing(std::size_t before, std::size_t after) : partner(before), taken(after) {}
};

template <class Key>
void pairLeft(Pairing& p, Key key) {  // key(side, index)
    std::unordered_map<std::string, std::vector<std::size_t>> waiting;  // new entries by key, last first
    for (std::size_t j = p.taken.size(); j-- > 0;)
        if (!p.taken[j]) waiting[key(1, j)].push_back(j);
    for (std::size_t i = 0; i < p.partner.size(); ++i) {
        if (p.partner[i]) continue;
        auto at = waiting.find(key(0, i));
        if (at == waiting.end() || at->second.empty()) continue;
        p.partner[i] = at->second.back();
        p.taken[at->second.back()] = true;
        at->second.pop_back();
    }
}

template <class Key>
Pairing pair(std::size_t before, std::size_t after, Key key) {
    Pairing p(before, after);
    pairLeft(p, key);
    return p;
}

// A method declaration's name as the host matches it, without reading the
// rest: what it starts with, up to a blank or its parameters.
std::string nameKey(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return lowered(text.substr(0, text.find_first_of(" \t(")));
}

class Comparison {
public:
    std::vector<Change> changes;

    void all(const Interface& a, const Interface& b) {
        const Pairing p = pair(a.classes.size(), b.classes.size(),
                               [&](int side, std::size_t i) { return lowered((side ? b : a).classes[i].name); });
        for (std::size_t i = 0; i < a.classes.size(); ++i) {
            const Class& c = a.classes[i];
            if (p.partner[i])
                classes(c, b.classes[*p.partner[i]]);
            else
                add(Effect::Incompatible, c.name, "", "class removed", classText(c), std::nullopt);
        }
        for (std::size_t j = 0; j < b.classes.size(); ++j)
            if (!p.taken[j])
                add(Effect::Compatible, b.classes[j].name, "", "class added", std::nullopt, classText(b.classes[j]));
        methods("", a.globals, {}, b.globals, {}, kGlobal);
    }

private:
    void add(Effect effect, const std::string& owner, const std::string& member, const std::string& what,
             std::optional<std::string> before, std::optional<std::string> after) {
        changes.push_back({effect, owner, member, what, std::move(before), std::move(after)});
    }
    void add(const Found& found, const std::string& owner, const std::string& member, std::string before,
             std::string after) {
        if (found.effect != Effect::None)
            add(found.effect, owner, member, found.what, std::move(before), std::move(after));
    }

    void classes(const Class& a, const Class& b) {
        Found f;
        // A subclass takes its instance data and routines from its superclass.
        if (!a.superName && b.superName)
            f.add(Effect::Incompatible, "superclass added");
        else if (a.superName && !b.superName)
            f.add(Effect::Incompatible, "superclass removed");
        else if (a.superName && lowered(*a.superName) != lowered(*b.superName))
            f.add(Effect::Incompatible, "superclass changed");
        if (a.dataSize != b.dataSize) f.add(Effect::Incompatible, "instance data changed");
        if (a.flags != b.flags) f.add(Effect::Incompatible, "flags changed");
        add(f, a.name, "", classText(a), classText(b));
        properties(a.name, a.properties, b.properties);
        methods(a.name, a.methods, a.shared, b.methods, b.shared, kInstance);
        texts(
            a.name, a.events, b.events, "event", [](const Text& t) { return readMethod(t.declaration, true); },
            [](const Text& x, const Read& rx, const Text& y, const Read& ry, Found& f) {
                compareDeclarations(x.declaration, rx, y.declaration, ry, true, f);
            });
        texts(a.name, a.constants, b.constants, "constant", readConstant, compareConstants);
    }

    void properties(const std::string& owner, const std::vector<Property>& a, const std::vector<Property>& b) {
        const Pairing p =
            pair(a.size(), b.size(), [&](int side, std::size_t i) { return lowered((side ? b : a)[i].name); });
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Property& x = a[i];
            if (!p.partner[i]) {
                add(Effect::Incompatible, owner, x.name, "property removed", propertyText(x), std::nullopt);
                continue;
            }
            const Property& y = b[*p.partner[i]];
            Found f;
            if (!sameType(x.type, y.type)) f.add(Effect::Incompatible, "type changed");
            if (x.access == y.access) {
                // The accessor parameter of a property with routines goes
                // only to the plug-in's own routines.
                if (x.access == Access::Standard && x.parameter != y.parameter)
                    f.add(Effect::Incompatible, "offset changed");
            } else if (y.access == Access::ReadOnly) {
                f.add(Effect::Incompatible, "made read-only");
            } else if (x.access == Access::ReadOnly) {
                f.add(Effect::Compatible, "made writable");
            } else {
                f.add(Effect::Incompatible, y.access == Access::Standard ? "now kept in the instance data"
                                                                         : "no longer kept in the instance data");
            }
            if (x.flags != y.flags) f.add(Effect::Incompatible, "flags changed");
            add(f, owner, x.name, propertyText(x), propertyText(y));
        }
        for (std::size_t j = 0; j < b.size(); ++j)
            if (!p.taken[j])
                add(Effect::Compatible, owner, b[j].name, "property added", std::nullopt, propertyText(b[j]));
    }

    // Methods and shared methods together, so that one turned into the
    // other is a change of it: by name, then among the overloads of a name
    // by parameter types, the overloads left on each side paired in order.
    // Most members are as they were, to the byte: those are paired by their
    // text first, and read only when something else about them changed.
    void methods(const std::string& owner, const std::vector<Method>& a, const std::vector<Method>& aShared,
                 const std::vector<Method>& b, const std::vector<Method>& bShared, const MethodKind& kind) {
        struct Entry {
            const Method* method;
            const MethodKind* kind;
            std::optional<Read> parsed;
            const Read& read() {
                if (!parsed) parsed = readMethod(method->declaration, false);
                return *parsed;
            }
            std::string signature() {
                const Read& r = read();
                // Appended, not "?" + ...: GCC 12 at -O2 warns of an overlap it imagines there.
                return r.declaration ? simhost::signature(*r.declaration)
                                     : std::string("?").append(lowered(method->declaration));
            }
        };
        auto entries = [&](const std::vector<Method>& own, const std::vector<Method>& shared) {
            std::vector<Entry> out;
            for (const Method& m : own) out.push_back({&m, &kind, std::nullopt});
            for (const Method& m : shared) out.push_back({&m, &kShared, std::nullopt});
            return out;
        };
        std::vector<Entry> x = entries(a, aShared), y = entries(b, bShared);
        auto side = [&](int s) -> std::vector<Entry>& { return s ? y : x; };
        Pairing p(x.size(), y.size());
        pairLeft(p, [&](int s, std::size_t i) { return side(s)[i].method->declaration; });
        pairLeft(p, [&](int s, std::size_t i) { return side(s)[i].signature(); });
        pairLeft(p, [&](int s, std::size_t i) { return nameKey(side(s)[i].method->declaration); });
        for (std::size_t i = 0; i < x.size(); ++i) {
            Entry& e = x[i];
            if (!p.partner[i]) continue;
            Entry& f = y[*p.partner[i]];
            Found found;
            if (e.kind != f.kind)
                found.add(Effect::Incompatible, f.kind == &kShared ? "made shared" : "no longer shared");
            if (e.method->declaration != f.method->declaration)
                compareDeclarations(e.method->declaration, e.read(), f.method->declaration, f.read(), false, found);
            if (e.method->setter != f.method->setter)
                found.add(f.method->setter ? Effect::Compatible : Effect::Incompatible,
                          f.method->setter ? "setter added" : "setter removed");
            // Shared and instance methods have defaults of their own.
            if (e.kind == f.kind && e.method->flags != f.method->flags)
                found.add(Effect::Incompatible, "flags changed");
            if (found.effect != Effect::None)
                add(found, owner, e.read().name, methodText(*e.method, *e.kind), methodText(*f.method, *f.kind));
        }
        if (std::all_of(p.partner.begin(), p.partner.end(), [](const auto& q) { return q.has_value(); }) &&
            std::all_of(p.taken.begin(), p.taken.end(), [](bool t) { return t; }))
            return;
        // What is left: an overload, where the other side has one of the name.
        auto names = [&](const std::vector<Entry>& list) {
            std::unordered_set<std::string> out;
            for (const Entry& e : list) out.insert(nameKey(e.method->declaration));
            return out;
        };
        const auto before = names(x), after = names(y);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (p.partner[i]) continue;
            const bool overload = after.count(nameKey(x[i].method->declaration));
            add(Effect::Incompatible, owner, x[i].read().name,
                std::string(overload ? "overload" : x[i].kind->noun) + " removed",
                methodText(*x[i].method, *x[i].kind), std::nullopt);
        }
        for (std::size_t j = 0; j < y.size(); ++j) {
            if (p.taken[j]) continue;
            const bool overload = before.count(nameKey(y[j].method->declaration));
            add(Effect::Compatible, owner, y[j].read().name,
                std::string(overload ? "overload" : y[j].kind->noun) + " added", std::nullopt,
                methodText(*y[j].method, *y[j].kind));
        }
    }

    // Events and constants: by name.
    template <class ReadText, class CompareTexts>
    void texts(const std::string& owner, const std::vector<Text>& a, const std::vector<Text>& b, const char* noun,
               ReadText read, CompareTexts compare) {
        std::vector<Read> ra, rb;
        for (const Text& t : a) ra.push_back(read(t));
        for (const Text& t : b) rb.push_back(read(t));
        const Pairing p = pair(a.size(), b.size(), [&](int side, std::size_t i) { return (side ? rb : ra)[i].key; });
        const std::string keyword = std::string(noun) + " ";
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!p.partner[i]) {
                add(Effect::Incompatible, owner, ra[i].name, keyword + "removed", keyword + a[i].declaration,
                    std::nullopt);
                continue;
            }
            const std::size_t j = *p.partner[i];
            Found f;
            if (a[i].declaration != b[j].declaration) compare(a[i], ra[i], b[j], rb[j], f);
            add(f, owner, ra[i].name, keyword + a[i].declaration, keyword + b[j].declaration);
        }
        for (std::size_t j = 0; j < b.size(); ++j)
            if (!p.taken[j])
                add(Effect::Compatible, owner, rb[j].name, keyword + "added", std::nullopt, keyword + b[j].declaration);
    }

    static Read readConstant(const Text& t) {
        Read r;
        auto parsed = simhost::parseConstant(t.declaration);
        r.name = parsed ? parsed.value->name : t.declaration;
        r.key = lowered(r.name);
        if (parsed) r.constant = std::move(parsed.value);
        return r;
    }

    // A constant's type and value as a project uses them: &hFF and 255 are
    // one integer, 1e-3 and 0.001 one real.
    static void compareConstants(const Text& x, const Read& rx, const Text& y, const Read& ry, Found& f) {
        using Form = simhost::ConstantDeclaration::Form;
        if (!rx.constant || !ry.constant) {
            if (lowered(x.declaration) != lowered(y.declaration)) f.add(Effect::Incompatible, "value changed");
            return;
        }
        auto type = [](Form form) {
            switch (form) {
                case Form::Colour:
                    return "Color";
                case Form::Real:
                    return "Double";
                case Form::Boolean:
                    return "Boolean";
                case Form::String:
                    return "String";
                default:
                    return "Integer";
            }
        };
        const simhost::ConstantDeclaration &c = *rx.constant, &d = *ry.constant;
        if (std::string_view(type(c.form)) != type(d.form)) {
            f.add(Effect::Incompatible, "type changed");
            return;
        }
        const bool same = c.form == Form::String ? c.text == d.text
                          : c.form == Form::Real ? c.real == d.real || (std::isnan(c.real) && std::isnan(d.real))
                                                 : c.number == d.number;
        if (!same) f.add(Effect::Incompatible, "value changed");
    }
};

const char* effectName(Effect e) { return e == Effect::Incompatible ? "incompatible" : "compatible"; }

std::string where(const Change& c) {
    if (c.owner.empty()) return "global " + c.member;
    return c.member.empty() ? c.owner : c.owner + "." + c.member;
}

std::size_t counted(const std::vector<Change>& changes, Effect e) {
    return std::count_if(changes.begin(), changes.end(), [e](const Change& c) { return c.effect == e; });
}

std::string summary(const std::vector<Change>& changes) {
    return std::to_string(counted(changes, Effect::Incompatible)) + " incompatible, " +
           std::to_string(counted(changes, Effect::Compatible)) + " compatible";
}

}  // namespace

Interface received(Interface in, const simhost::Profile& profile) {
    using simhost::Entry;
    const double version = profile.effectiveVersion();
    // Quiet comparisons, as the plug-ins make them: a NaN version is a new host.
    if (std::isless(version, kSharedMethodsFrom)) {
        std::vector<Method> globals;
        for (Class& c : in.classes) {
            for (const Method& m : c.shared) globals.push_back({c.name + "_" + m.declaration, m.flags, false, {}, {}, {}, m.line});
            c.shared.clear();
        }
        globals.insert(globals.end(), in.globals.begin(), in.globals.end());
        in.globals = std::move(globals);
    }
    if (profile.legacyMethods())
        for (Class& c : in.classes)
            for (Method& m : c.methods) m.flags = interfaces::kMethodFlags;  // the older records have none
    if (!profile.offers(Entry::PluginRegisterClass)) in.classes.clear();
    if (!profile.offers(Entry::PluginRegisterMethod)) in.globals.clear();
    return in;
}

std::vector<Change> compare(const Interface& before, const Interface& after) {
    Comparison c;
    c.all(before, after);
    return std::move(c.changes);
}

int status(const std::vector<Change>& changes) {
    if (changes.empty()) return 0;
    return kChanged | (counted(changes, Effect::Incompatible) ? kIncompatible : 0);
}

std::string text(const std::vector<Change>& changes) {
    auto side = [](const std::optional<std::string>& t) { return t ? simhost::shown(*t) : std::string("(none)"); };
    std::string out;
    for (const Change& c : changes)
        out += simhost::shown(where(c)) + ": " + effectName(c.effect) + ": " + c.what + ": " + side(c.before) + " -> " +
               side(c.after) + "\n";
    return out + summary(changes) + "\n";
}

std::string markdown(const std::vector<Change>& changes, const std::string& before, const std::string& after) {
    std::string out = "# Changes from " + inspection::code(before) + " to " + inspection::code(after) + "\n\n" +
                      summary(changes) + ".\n";
    auto side = [](const std::optional<std::string>& t) { return t ? inspection::code(*t) : std::string("none"); };
    for (Effect e : {Effect::Incompatible, Effect::Compatible}) {
        if (!counted(changes, e)) continue;
        out += std::string("\n## ") + (e == Effect::Incompatible ? "Incompatible" : "Compatible") + "\n\n";
        for (const Change& c : changes)
            if (c.effect == e)
                out += "- " + inspection::code(where(c)) + ": " + c.what + ". Before: " + side(c.before) +
                       "; after: " + side(c.after) + ".\n";
    }
    return out;
}

nlohmann::ordered_json json(const std::vector<Change>& changes) {
    using nlohmann::ordered_json;
    auto orNull = [](const std::string& t) { return t.empty() ? ordered_json(nullptr) : inspection::jsonText(t); };
    ordered_json list = ordered_json::array();
    for (const Change& c : changes)
        list.push_back({{"class", orNull(c.owner)},
                        {"member", orNull(c.member)},
                        {"effect", effectName(c.effect)},
                        {"change", c.what},
                        {"old", inspection::jsonText(c.before)},
                        {"new", inspection::jsonText(c.after)}});
    return {{"changes", list},
            {"incompatible", counted(changes, Effect::Incompatible)},
            {"compatible", counted(changes, Effect::Compatible)}};
}

}  // namespace diff
