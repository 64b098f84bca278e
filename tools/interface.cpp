// Reading, writing and generating from interface files. Declarations are
// read by the simulated host's reader, which the core's compile-time reader
// agrees with, so a file that reads here builds, and registers texts every
// host reads.
#include "interface.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "declaration.h"

namespace interfaces {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool identifier(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// The pieces of a line between "|" outside string literals, each trimmed.
std::vector<std::string_view> pieces(std::string_view line) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == '|' && !quoted)) {
            out.push_back(trimmed(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Whether a text can stand on an interface line and read back the same.
bool fitsOnALine(std::string_view text) {
    if (text.empty() || trimmed(text) != text || text.find_first_of("\r\n") != std::string_view::npos) return false;
    return pieces(text).size() == 1;
}

std::optional<std::uint32_t> number(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

class Reader {
public:
    explicit Reader(std::vector<Error>& errors) : errors_(errors) {}

    void line(int number, std::string_view text) {
        line_ = number;
        text = trimmed(text);
        if (text.empty() || text.front() == '#') return;
        std::size_t space = 0;
        while (space < text.size() && !blank(text[space])) ++space;
        const std::string keyword = simhost::lowered(text.substr(0, space));
        auto parts = pieces(trimmed(text.substr(space)));
        std::string_view main = parts.front();
        std::vector<std::string_view> options(parts.begin() + 1, parts.end());
        if (keyword == "library") return library(main, options);
        if (keyword == "description") return description(text.substr(space));
        if (keyword == "class") return klass(main, options);
        if (keyword == "global") return method(interface_.globals, globals_, "global method", main, options,
                                               kSharedFlags);
        if (keyword != "property" && keyword != "method" && keyword != "shared" && keyword != "event" &&
            keyword != "constant")
            return fail("expected library, description, class, property, method, shared, event, constant or "
                        "global, not \"" + std::string(text.substr(0, space)) + "\"");
        if (interface_.classes.empty()) return fail(keyword + " outside a class: a class line comes first");
        Class& c = interface_.classes.back();
        if (keyword == "property") return property(c, main, options);
        if (keyword == "method") return method(c.methods, members_, "method", main, options, kMethodFlags);
        if (keyword == "shared") return method(c.shared, members_, "shared method", main, options, kSharedFlags);
        if (keyword == "event") return event(c, main, options);
        return constant(c, main, options);
    }

    std::optional<Interface> finish(int lines) {
        for (const auto& [line, name, super] : unknownSupers_) {
            auto later = classes_.find(simhost::lowered(super));
            errors_.push_back({line, later == classes_.end()
                                         ? "superclass " + super + " of " + name + " is no class of this interface"
                                         : "superclass " + super + " of " + name + " is defined below it (line " +
                                               std::to_string(later->second) + "); a superclass comes first"});
        }
        if (interface_.library.empty()) {
            line_ = lines ? 1 : 0;
            fail("no library line (\"library NAME\")");
        }
        std::stable_sort(errors_.begin(), errors_.end(), [](const Error& a, const Error& b) { return a.line < b.line; });
        if (!errors_.empty()) return std::nullopt;
        return std::move(interface_);
    }

private:
    void fail(std::string message) { errors_.push_back({line_, std::move(message)}); }

    bool noOptions(const std::vector<std::string_view>& options, const char* what) {
        if (options.empty()) return true;
        fail(std::string(what) + " lines take no options: \"" + std::string(options.front()) + "\"");
        return false;
    }

    // "flags N": true when the option is flags, with `wrong` set when its number is not one.
    bool flags(std::string_view option, std::uint32_t& out, bool& wrong) {
        if (option.substr(0, 5) != "flags" || (option.size() > 5 && !blank(option[5]))) return false;
        auto n = number(trimmed(option.substr(5)));
        if (!n) {
            fail("\"flags\" needs a number from 0 to 4294967295: \"" + std::string(option) + "\"");
            wrong = true;
        } else {
            out = *n;
        }
        return true;
    }

    void unknownOption(std::string_view option, const char* what, const char* known) {
        fail("unknown " + std::string(what) + " option \"" + std::string(option) + "\" (known: " + known + ")");
    }

    void library(std::string_view name, const std::vector<std::string_view>& options) {
        if (!noOptions(options, "library")) return;
        if (!interface_.library.empty()) return fail("a second library line (the first is line " +
                                                     std::to_string(interface_.libraryLine) + ")");
        if (!identifier(name)) return fail("the library's name is a file name of letters, digits and \"_\"");
        interface_.library = std::string(name);
        interface_.libraryLine = line_;
    }

    void description(std::string_view text) {
        text = trimmed(text);
        if (interface_.description) return fail("a second description line");
        if (text.empty()) return fail("a description line without a description");
        for (char c : text)
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
                return fail("a version resource's description holds no quotes, backslashes or control characters");
        interface_.description = std::string(text);
    }

    void klass(std::string_view main, const std::vector<std::string_view>& options) {
        Class c;
        std::size_t space = 0;
        while (space < main.size() && !blank(main[space])) ++space;
        c.name = std::string(main.substr(0, space));
        std::string_view rest = trimmed(main.substr(space));
        if (!identifier(c.name)) return fail("expected a class name of letters, digits and \"_\": \"" +
                                             std::string(main) + "\"");
        if (!rest.empty()) {
            std::size_t word = 0;
            while (word < rest.size() && !blank(rest[word])) ++word;
            std::string_view super = trimmed(rest.substr(word));
            if (simhost::lowered(rest.substr(0, word)) != "inherits" || !identifier(super))
                return fail("expected \"class NAME\" or \"class NAME inherits SUPERCLASS\": \"" + std::string(main) +
                            "\"");
            c.superName = std::string(super);
        }
        auto seen = classes_.try_emplace(simhost::lowered(c.name), line_);
        if (!seen.second) return fail("class " + c.name + " is defined twice (first on line " +
                                      std::to_string(seen.first->second) + ")");
        if (c.superName) {
            // Said once the whole file is read: below, or nowhere.
            if (!classes_.count(simhost::lowered(*c.superName))) unknownSupers_.push_back({line_, c.name, *c.superName});
            c.dataSize = 0;
            c.constructor = c.destructor = false;
        }
        bool wrong = false, inherited = false;
        for (std::string_view o : options) {
            if (flags(o, c.flags, wrong)) continue;
            if (o == "constructor" || o == "destructor" || o == "no constructor" || o == "no destructor") {
                bool present = o.substr(0, 3) != "no ";
                (o.ends_with("constructor") ? c.constructor : c.destructor) = present;
                inherited = inherited || present;
            } else if (o.substr(0, 4) == "data" && (o.size() == 4 || blank(o[4]))) {
                auto n = number(trimmed(o.substr(4)));
                if (!n) {
                    fail("\"data\" needs a number of bytes: \"" + std::string(o) + "\"");
                    wrong = true;
                } else if (*n > simhost::kMaxInstanceData) {
                    fail("more instance data than a host gives (at most " +
                         std::to_string(simhost::kMaxInstanceData) + " bytes)");
                    wrong = true;
                } else {
                    c.dataSize = *n;
                    inherited = inherited || *n;
                }
            } else {
                unknownOption(o, "class", "data N, flags N, constructor, no constructor, destructor, no destructor");
                wrong = true;
            }
        }
        if (c.superName && inherited)
            fail("a subclass takes its instance data, constructor and destructor from " + *c.superName);
        members_.clear();
        properties_.clear();
        events_.clear();
        constants_.clear();
        interface_.classes.push_back(std::move(c));
    }

    // The parentheses first, so that the message says what is wrong.
    bool readable(std::string_view text, const char* what, bool event = false) {
        int depth = 0;
        bool quoted = false;
        for (char ch : text) {
            if (ch == '"') quoted = !quoted;
            if (quoted) continue;
            if (ch == '(') ++depth;
            if (ch == ')' && --depth < 0) break;
        }
        if (depth != 0) {
            fail(std::string("unbalanced parenthesis in the ") + what + " \"" + std::string(text) + "\"");
            return false;
        }
        auto parsed = event ? simhost::parseEvent(text) : simhost::parseMethod(text);
        if (!parsed) {
            fail(std::string("the ") + what + " \"" + std::string(text) + "\" does not parse: column " +
                 std::to_string(parsed.error.column + 1) + ": " + parsed.error.message);
            return false;
        }
        if (parsed.value->parameters.size() > decl::kMaxParameters) {
            fail(std::string("the ") + what + " has more than " + std::to_string(decl::kMaxParameters) +
                 " parameters");
            return false;
        }
        return true;
    }

    // A key seen before in this class (or among the globals): the line it was on.
    bool unique(std::map<std::string, int>& seen, const std::string& key, const std::string& what) {
        auto [at, added] = seen.try_emplace(key, line_);
        if (!added) fail(what + " (first on line " + std::to_string(at->second) + ")");
        return added;
    }

    void method(std::vector<Method>& into, std::map<std::string, int>& seen, const char* what, std::string_view main,
                const std::vector<std::string_view>& options, std::uint32_t defaultFlags) {
        Method m;
        m.declaration = std::string(main);
        m.flags = defaultFlags;
        bool wrong = false;
        for (std::string_view o : options) {
            if (flags(o, m.flags, wrong)) continue;
            if (o == "setter") {
                m.setter = true;
            } else {
                unknownOption(o, what, "flags N, setter");
                wrong = true;
            }
        }
        if (!readable(main, what)) return;
        auto parsed = simhost::parseMethod(main);
        if (!unique(seen, simhost::signature(*parsed.value),
                    std::string("a second ") + what + " of this name and parameter types"))
            return;
        if (!wrong) into.push_back(std::move(m));
    }

    void property(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        Property p;
        auto parsed = simhost::parseMethod(main);
        if (!parsed || parsed.value->parenthesised || !parsed.value->resultType)
            return fail(parsed && !parsed.value->resultType && !parsed.value->parenthesised
                            ? "a property without a type (\"property NAME as TYPE\")"
                            : "expected \"property NAME as TYPE\": \"" + std::string(main) + "\"");
        p.name = parsed.value->name;
        p.type = *parsed.value->resultType;
        bool wrong = false;
        for (std::string_view o : options) {
            if (flags(o, p.flags, wrong)) continue;
            if (o == "standard") p.access = Access::Standard;
            else if (o == "read-only") p.access = Access::ReadOnly;
            else if (o == "read-write") p.access = Access::ReadWrite;
            else if (o.substr(0, 9) == "parameter" && (o.size() == 9 || blank(o[9]))) {
                auto n = number(trimmed(o.substr(9)));
                if (n) p.parameter = *n;
                else {
                    fail("\"parameter\" needs a number: \"" + std::string(o) + "\"");
                    wrong = true;
                }
            } else {
                unknownOption(o, "property", "standard, read-only, read-write, flags N, parameter N");
                wrong = true;
            }
        }
        if (c.superName) return fail("a subclass takes its properties from " + *c.superName);
        if (!unique(properties_, simhost::lowered(p.name), "a second property " + p.name)) return;
        if (!wrong) c.properties.push_back(std::move(p));
    }

    void event(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        if (!noOptions(options, "event") || !readable(main, "event", true)) return;
        if (!unique(events_, simhost::signature(*simhost::parseEvent(main).value),
                    "a second event of this name and parameter types"))
            return;
        c.events.push_back({std::string(main)});
    }

    void constant(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        if (!noOptions(options, "constant")) return;
        std::size_t equals = main.find('=');
        if (equals == std::string_view::npos || trimmed(main.substr(equals + 1)).empty())
            return fail("a constant without a value (\"constant NAME = VALUE\"): \"" + std::string(main) + "\"");
        auto parsed = simhost::parseConstant(main);
        if (!parsed)
            return fail("the constant \"" + std::string(main) + "\" does not parse: column " +
                        std::to_string(parsed.error.column + 1) + ": " + parsed.error.message);
        if (!unique(constants_, simhost::lowered(parsed.value->name), "a second constant " + parsed.value->name))
            return;
        c.constants.push_back({std::string(main)});
    }

    std::vector<Error>& errors_;
    Interface interface_;
    int line_ = 0;
    std::map<std::string, int> classes_, members_, properties_, events_, constants_, globals_;
    struct UnknownSuper {
        int line;
        std::string name, super;
    };
    std::vector<UnknownSuper> unknownSupers_;
};

void option(std::string& out, bool when, const std::string& text) {
    if (when) out += " | " + text;
}

void writeMethod(std::string& out, const char* keyword, const Method& m, std::uint32_t defaultFlags) {
    out += keyword;
    out += " " + m.declaration;
    option(out, m.flags != defaultFlags, "flags " + std::to_string(m.flags));
    option(out, m.setter, "setter");
    out += '\n';
}

// A C++ string literal of the text, any byte outside printable ASCII as an
// octal escape, so that the generated source is plain ASCII.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += '\\';
            for (int shift : {6, 3, 0}) out += char('0' + ((c >> shift) & 7));
        }
    }
    return out + "\"";
}

// A flags word as the tables name it: kNoFlags, kDefaultFlags, or its bits.
std::string flagsText(std::uint32_t flags) {
    if (flags == kNoFlags) return "kNoFlags";
    if (flags == kDefaultFlags) return "kDefaultFlags";
    std::string out;
    for (auto [bit, name] : {std::pair{kFlagBit2, "kFlagBit2"}, {kFlagBit1, "kFlagBit1"}}) {
        if (!(flags & bit)) continue;
        out += (out.empty() ? "" : " | ") + std::string(name);
        flags &= ~bit;
    }
    if (flags) out += (out.empty() ? "" : " | ") + std::to_string(flags) + "u";
    return out;
}

std::string methodEntry(const Method& m) {
    // Designated initialisers where a row skips the function, as in plugins/*/.
    if (m.setter)
        return "{.decl = " + literal(m.declaration) + (m.flags != kMethodFlags ? ", .flags = " + flagsText(m.flags) : "") +
               ", .setter = kPlaceholder}";
    return "{" + literal(m.declaration) + (m.flags != kMethodFlags ? ", " + flagsText(m.flags) : "") + "}";
}

std::string propertyEntry(const Property& p) {
    // The tables' own row for the host-kept "Handle".
    constexpr PropertyEntry handle = handleProperty();
    if (p.name == handle.name && p.type == handle.type && p.access == Access::Standard && !p.parameter)
        return p.flags == handle.flags ? "handleProperty()" : "handleProperty(" + flagsText(p.flags) + ")";
    static constexpr const char* kAccess[] = {", Access::Standard", ", Access::ReadOnly", ""};
    std::string access = kAccess[static_cast<int>(p.access)];
    if (p.parameter && p.access == Access::ReadWrite) access = ", Access::ReadWrite";
    return "{" + literal(p.name) + ", " + literal(p.type) + ", " + flagsText(p.flags) + access +
           (p.parameter ? ", " + std::to_string(p.parameter) : "") + "}";
}

// The start routine, in the style of plugins/*/plugin.cpp: the classes in
// the file's order (superclasses first), then the global methods. Kept
// apart, as the one place that knows how a plug-in's start routine looks.
std::string startRoutine(const Interface& in, const std::string& from) {
    std::string out = from + "// " + in.library + ", a placeholder library.\n#include \"classes.h\"\n\n";
    if (!in.classes.empty()) {
        out += "namespace {\nconstinit ClassDefinition* const kClasses[] = {\n";
        for (const Class& c : in.classes) out += "    &k" + c.name + "Class,\n";
        out += "};\n}  // namespace\n\n";
    }
    out += "void RegisterPluginClasses() {\n";
    if (!in.classes.empty()) out += "    RegisterClasses(kClasses);\n";
    if (!in.globals.empty()) out += "    RegisterGlobalMethods(kGlobals.data(), static_cast<std::int32_t>(kGlobals.size()));\n";
    return out + "}\n";
}

}  // namespace

std::optional<Interface> read(std::string_view text, std::vector<Error>& errors) {
    Reader reader(errors);
    int number = 0;
    while (!text.empty() || number == 0) {
        std::size_t end = text.find('\n');
        reader.line(++number, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.finish(number);
}

std::string write(const Interface& in) {
    std::string out = "library " + in.library + "\n";
    if (in.description) out += "description " + *in.description + "\n";
    for (const Class& c : in.classes) {
        out += "\nclass " + c.name;
        if (c.superName) out += " inherits " + *c.superName;
        // A subclass's defaults are none of these.
        bool sub = c.superName.has_value();
        option(out, c.dataSize != (sub ? 0 : kDataSize), "data " + std::to_string(c.dataSize));
        option(out, c.flags != kClassFlags, "flags " + std::to_string(c.flags));
        option(out, c.constructor == sub, c.constructor ? "constructor" : "no constructor");
        option(out, c.destructor == sub, c.destructor ? "destructor" : "no destructor");
        out += '\n';
        for (const Property& p : c.properties) {
            out += "  property " + p.name + " as " + p.type;
            option(out, p.access == Access::ReadOnly, "read-only");
            option(out, p.access == Access::ReadWrite, "read-write");
            option(out, p.flags != kPropertyFlags, "flags " + std::to_string(p.flags));
            option(out, p.parameter != 0, "parameter " + std::to_string(p.parameter));
            out += '\n';
        }
        for (const Method& m : c.methods) writeMethod(out += "  ", "method", m, kMethodFlags);
        for (const Method& m : c.shared) writeMethod(out += "  ", "shared", m, kSharedFlags);
        for (const Text& e : c.events) out += "  event " + e.declaration + "\n";
        for (const Text& k : c.constants) out += "  constant " + k.declaration + "\n";
    }
    if (!in.globals.empty()) out += '\n';
    for (const Method& m : in.globals) writeMethod(out, "global", m, kSharedFlags);
    return out;
}

Interface fromRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                       const std::vector<simhost::RecordedGlobal>& globals, std::string& leftOut) {
    constexpr auto kStandard = static_cast<simhost::Address>(StandardAccessor);
    Interface in;
    in.library = library;
    auto fits = [&](const std::optional<std::string>& text, const std::string& what) {
        if (text && fitsOnALine(*text)) return true;
        leftOut += "# left out: " + what + (text ? ", a text no interface line holds" : ", a null text") + "\n";
        return false;
    };
    auto method = [](const simhost::RecordedMethod& m) {
        return Method{*m.declaration, m.flags, m.setter != 0};
    };
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const simhost::RecordedClass& r = classes[i];
        if (!r.name || !identifier(*r.name) || (r.superName && !identifier(*r.superName))) {
            leftOut += "# left out: class " + std::to_string(i + 1) + ", whose name or superclass no line holds\n";
            continue;
        }
        Class c;
        c.name = *r.name;
        c.superName = r.superName;
        c.dataSize = r.dataSize();
        c.flags = r.flags();
        c.constructor = r.constructor() != 0;
        c.destructor = r.destructor() != 0;
        const std::string owner = c.name + " ";
        for (std::size_t j = 0; j < r.properties.size(); ++j) {
            const simhost::RecordedProperty& p = r.properties[j];
            const std::string what = owner + "property " + std::to_string(j + 1);
            if (!fits(p.name, what) || !fits(p.type, what) || !identifier(*p.name)) continue;
            Access access = p.getter == kStandard ? Access::Standard
                            : p.setter            ? Access::ReadWrite
                                                  : Access::ReadOnly;
            c.properties.push_back({*p.name, *p.type, access, p.flags, p.accessorParameter});
        }
        for (std::size_t j = 0; j < r.methods.size(); ++j)
            if (fits(r.methods[j].declaration, owner + "method " + std::to_string(j + 1)))
                c.methods.push_back(method(r.methods[j]));
        for (std::size_t j = 0; j < r.sharedMethods.size(); ++j)
            if (fits(r.sharedMethods[j].declaration, owner + "shared method " + std::to_string(j + 1)))
                c.shared.push_back(method(r.sharedMethods[j]));
        for (std::size_t j = 0; j < r.events.size(); ++j)
            if (fits(r.events[j].declaration, owner + "event " + std::to_string(j + 1)))
                c.events.push_back({*r.events[j].declaration});
        for (std::size_t j = 0; j < r.constants.size(); ++j)
            if (fits(r.constants[j].declaration, owner + "constant " + std::to_string(j + 1)))
                c.constants.push_back({*r.constants[j].declaration});
        in.classes.push_back(std::move(c));
    }
    for (std::size_t j = 0; j < globals.size(); ++j)
        if (globals[j].read && fits(globals[j].declaration, "global method " + std::to_string(j + 1)))
            in.globals.push_back(method(globals[j]));
    return in;
}

std::string writeRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                          const std::vector<simhost::RecordedGlobal>& globals) {
    std::string leftOut;
    const Interface in = fromRecorded(library, classes, globals, leftOut);
    return leftOut + write(in);
}

Sources generate(const Interface& in, const std::string& interfaceName, std::size_t files) {
    Sources out;
    const std::string from = "// Generated from " + interfaceName + " by the placeholder generator.\n";
    out.tables.assign(std::max<std::size_t>(files, 1), from + "#include \"classes.h\"\n");
    out.header = from + "#pragma once\n\n#include \"plugin.h\"\n\n";
    const std::size_t perFile = (in.classes.size() + out.tables.size() - 1) / out.tables.size();
    for (std::size_t index = 0; index < in.classes.size(); ++index) {
        const Class& c = in.classes[index];
        std::string& file = out.tables[index / perFile];
        const std::string k = "k" + c.name;
        std::string tables;
        auto table = [&](const char* type, const std::string& name, const auto& rows, auto row) {
            if (rows.empty()) return;
            tables += "\nconstexpr " + std::string(type) + " " + name + "[] = {\n";
            for (const auto& r : rows) tables += "    " + row(r) + ",\n";
            tables += "};\n";
        };
        table("PropertyEntry", k + "Properties", c.properties, propertyEntry);
        // Every class has a method table: its constructor and destructor
        // placeholders are keyed by it.
        if (c.methods.empty()) tables += "\nconstexpr NoEntries " + k + "Methods{};\n";
        table("MethodEntry", k + "Methods", c.methods, methodEntry);
        auto text = [](const Text& t) { return "{" + literal(t.declaration) + "}"; };
        table("EventEntry", k + "Events", c.events, text);
        table("ConstantEntry", k + "Constants", c.constants, text);
        table("MethodEntry", k + "SharedMethods", c.shared, methodEntry);

        std::vector<std::string> arguments = {k + "Methods", c.properties.empty() ? "kNone" : k + "Properties",
                                              c.events.empty() ? "kNone" : k + "Events",
                                              c.constants.empty() ? "kNone" : k + "Constants",
                                              c.shared.empty() ? "kNone" : k + "SharedMethods"};
        while (arguments.back() == "kNone") arguments.pop_back();
        std::string list;
        for (const std::string& a : arguments) list += (list.empty() ? "" : ", ") + a;
        std::string entry = ".name = " + literal(c.name);
        if (c.superName) entry += ", .superName = " + literal(*c.superName);
        if (c.dataSize != kDataSize) entry += ", .dataSize = " + std::to_string(c.dataSize);
        if (!c.constructor) entry += ", .constructor = false";
        if (!c.destructor) entry += ", .destructor = false";
        if (c.flags != kClassFlags) entry += ", .flags = " + flagsText(c.flags);

        // Wrapped as a developer would, where one line would run past 120 columns.
        std::string define = "    defineClass<" + list + ">(";
        define += define.size() + entry.size() + 5 > 120 ? "\n        {" + entry + "});\n" : "{" + entry + "});\n";
        file += "\n// " + c.name + (c.superName ? ", a subclass of " + *c.superName : "") + ".\nnamespace {\n" +
                tables + "\n}  // namespace\n\nconstinit ClassDefinition " + k + "Class =\n" + define;
        out.header += "extern constinit ClassDefinition " + k + "Class;\n";
    }
    if (!in.globals.empty()) {
        out.tables.back() += "\n// The global methods.\nnamespace {\n\nconstexpr MethodEntry kGlobalMethods[] = {\n";
        for (const Method& m : in.globals) out.tables.back() += "    " + methodEntry(m) + ",\n";
        out.tables.back() += "};\n\n}  // namespace\n\nconstinit std::array<MethodDefinition, " +
                      std::to_string(in.globals.size()) + ">& kGlobals = tables::records<kGlobalMethods>;\n";
        out.header += "extern constinit std::array<MethodDefinition, " + std::to_string(in.globals.size()) +
                      ">& kGlobals;\n";
    }

    out.start = startRoutine(in, from);
    return out;
}

}  // namespace interfaces
