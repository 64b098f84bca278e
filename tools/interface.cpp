// Reading, writing and generating from interface files. Declarations are
// read by the simulated host's reader, which the core's compile-time reader
// agrees with, so a file that reads here builds, and registers texts every
// host reads.
#include "interface.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <span>

#include "declaration.h"
#include "record_layout.h"

// The classes of this project's libraries, which declarations of other
// plug-ins may name as Rostavo's name Faultra's: each library's own list.
#define INTERFACE_CLASS_NAME(name) #name,
#include "../plugins/error/nserror.h"
static constexpr std::string_view kFaultraClasses[] = {PLUGIN_CLASSES(INTERFACE_CLASS_NAME)};
#undef PLUGIN_CLASSES
#include "../plugins/image/image.h"
static constexpr std::string_view kLumivexClasses[] = {PLUGIN_CLASSES(INTERFACE_CLASS_NAME)};
#undef PLUGIN_CLASSES
#include "../plugins/attributedstring/nsattributedstring.h"
static constexpr std::string_view kGlyphoraClasses[] = {PLUGIN_CLASSES(INTERFACE_CLASS_NAME)};
#undef PLUGIN_CLASSES
#include "../plugins/addressbook/addressbook.h"
static constexpr std::string_view kRostavoClasses[] = {PLUGIN_CLASSES(INTERFACE_CLASS_NAME)};
#undef PLUGIN_CLASSES
#undef INTERFACE_CLASS_NAME

namespace interfaces {
namespace {

// The most methods a class's table holds in one source: a compiler takes
// about 170 KB for each, all at once.
constexpr std::size_t kPartMethods = 1000;

// A version resource's description: what Explorer shows on one line.
constexpr std::size_t kMaxDescription = 256;
using simhost::kMaxEntries;
using simhost::kMaxText;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Why a name is no name Windows gives a file (NAME.dll), or nothing.
std::optional<std::string> fileNameProblem(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name.size() > 251) return "Windows takes file names of at most 255 characters, \".dll\" included";
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return "Windows allows no " + std::string(1, ch) + " in a file name";
    }
    if (name.back() == ' ' || name.back() == '.') return "Windows drops a blank or dot at the end of a file name";
    // The devices, with any extension: "NUL.dll" is not a file.
    std::string device = simhost::lowered(name.substr(0, name.find('.')));
    while (!device.empty() && device.back() == ' ') device.pop_back();
    for (const char* reserved : {"con", "prn", "aux", "nul"})
        if (device == reserved) return "Windows reserves the name " + std::string(name.substr(0, device.size()));
    if (device.size() == 4 && (device.starts_with("com") || device.starts_with("lpt")) && device[3] >= '1' &&
        device[3] <= '9')
        return "Windows reserves the name " + std::string(name.substr(0, 4));
    return std::nullopt;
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

// Where standard properties go when their lines give no offset: each at the
// next free offset aligned to its size, after those before it; and the
// instance data that holds them all, rounded to their largest alignment,
// at least the format's default.
struct Placement {
    std::uint64_t end = 0;
    std::uint32_t alignment = 1;
    std::uint64_t next(std::uint32_t size) const { return (end + size - 1) / size * size; }
    void place(std::uint64_t offset, std::uint32_t size) {
        end = std::max(end, offset + size);
        alignment = std::max(alignment, size);
    }
    std::uint64_t dataSize() const { return std::max<std::uint64_t>(kDataSize, next(alignment)); }
};

class Reader {
public:
    Reader(std::vector<Error>& errors, std::vector<Error>* warnings) : errors_(errors), warnings_(warnings) {}

    void line(int number, std::string_view text) {
        line_ = number;
        if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
            return fail("a NUL byte at column " + std::to_string(nul + 1) + ": an interface file is text");
        text = trimmed(text);
        if (text.empty() || text.front() == '#') return;
        if (text.size() >= kMaxText)
            return fail("a line of " + std::to_string(text.size()) + " bytes; a host reads no text of more than " +
                        std::to_string(kMaxText - 1));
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
        if (keyword == "shared") {
            // Hosts before 2006.04 receive it as the global "CLASS_DECLARATION".
            if (c.name.size() + 1 + main.size() >= kMaxText)
                return fail("a shared method whose global, " + c.name + "_..., is more than " +
                            std::to_string(kMaxText - 1) + " bytes; a host reads no longer text");
            return method(c.shared, members_, "shared method", main, options, kSharedFlags);
        }
        if (keyword == "event") return event(c, main, options);
        return constant(c, main, options);
    }

    std::optional<Interface> finish(int lines) {
        closeClass();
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
        bounds();
        typeWarnings();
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
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        if (auto why = fileNameProblem(name))
            return fail("the library's name is its file's, NAME.dll, but " + *why);
        interface_.library = std::string(name);
        interface_.libraryLine = line_;
    }

    void description(std::string_view text) {
        text = trimmed(text);
        if (interface_.description) return fail("a second description line");
        if (text.empty()) return fail("a description line without a description");
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return fail("a version resource's description holds no control characters");
        if (text.size() > kMaxDescription)
            return fail("a description of more than " + std::to_string(kMaxDescription) +
                        " bytes; Windows shows one line of it");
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
        if (c.superName && simhost::lowered(*c.superName) == simhost::lowered(c.name))
            return fail("class " + c.name + " inherits itself");
        closeClass();
        closed_ = false;
        placed_.clear();
        dataLine_ = 0;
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
                    dataLine_ = line_;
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
        for (const simhost::Parameter& p : parsed.value->parameters) typeUsed(p.type);
        if (parsed.value->resultType) typeUsed(*parsed.value->resultType);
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
        bool given = false;  // a parameter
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
                if (n) p.parameter = *n, given = true;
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
        if (wrong) return;
        typeUsed(p.type);
        if (p.access == Access::Standard) placed_.push_back({c.properties.size(), line_, given});
        c.properties.push_back(std::move(p));
    }

    // Where the class's standard properties go (docs/INTERFACE.md), and its
    // instance data: each offset and the data size as the host receives them.
    void closeClass() {
        if (interface_.classes.empty() || closed_) return;
        closed_ = true;
        Class& c = interface_.classes.back();
        Placement placement;
        std::vector<simhost::Field> fields;
        bool wrong = false;
        for (const Placed& at : placed_) {
            Property& p = c.properties[at.index];
            const std::uint32_t size = simhost::storageSize(p.type);
            const std::uint64_t offset = at.given ? p.parameter : placement.next(size);
            if (offset > simhost::kMaxInstanceData) {
                errors_.push_back({at.line, "standard property " + p.name + " would be at offset " +
                                                std::to_string(offset) + ", past the most instance data a host " +
                                                "gives (" + std::to_string(simhost::kMaxInstanceData) + " bytes)"});
                wrong = true;
                continue;
            }
            p.parameter = static_cast<std::uint32_t>(offset);
            placement.place(offset, size);
            fields.push_back({p.name, p.type, p.parameter});
        }
        if (wrong) return;
        if (!dataLine_ && !c.superName) {
            if (placement.dataSize() > simhost::kMaxInstanceData) {
                errors_.push_back({placed_.back().line, "the standard properties need " +
                                                            std::to_string(placement.dataSize()) +
                                                            " bytes, more instance data than a host gives"});
                return;
            }
            c.dataSize = static_cast<std::uint32_t>(placement.dataSize());
        }
        // A placement problem is the property's, said on its line.
        for (simhost::PlacementProblem& problem : simhost::placementProblems(fields, c.dataSize))
            errors_.push_back({placed_[problem.field].line, std::move(problem.text)});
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

    void typeUsed(std::string_view type) {
        if (warnings_) types_.push_back({line_, std::string(type)});
    }

    // A type name that is none of REALbasic's own, nor a class of this file,
    // the host's or this project's, is most likely misspelt ("As Strng"): it
    // builds, as a class the host must find.
    void typeWarnings() {
        if (!warnings_) return;
        auto known = [&](std::string_view type) {
            if (simhost::kindOfType(type) != Kind::Object || classes_.count(simhost::lowered(type))) return true;
            using Names = std::span<const std::string_view>;
            if (decl::isHostClass(type)) return true;
            for (Names list : {Names(kFaultraClasses), Names(kLumivexClasses), Names(kGlyphoraClasses),
                               Names(kRostavoClasses)})
                for (std::string_view c : list)
                    if (decl::sameWord(c, type)) return true;
            return false;
        };
        for (const auto& [line, type] : types_)
            if (!known(type))
                warnings_->push_back({line, "warning: " + type + " is no type of REALbasic's, nor a class of this "
                                                "file, the host's or this project's libraries; the host must know it"});
    }

    // What a host copies of a library's records is bounded (the simulated
    // host's bounds, which the inspector checks against): no more
    // registrations, entries of one array or bytes of records and texts.
    void bounds() {
        // The records' bytes as a 32-bit host receives them, whatever this
        // program's word size.
        constexpr std::size_t kClassRecord = record_layout::Class::size, kMethodRecord = record_layout::Method::size,
                              kPropertyRecord = record_layout::Property::size, kEventRecord = record_layout::Event::size,
                              kConstantRecord = record_layout::Constant::size;
        line_ = interface_.libraryLine;
        std::size_t registrations = interface_.globals.size(), bytes = 0;
        auto text = [](const std::string& t) { return t.size() + 1; };
        for (const Class& c : interface_.classes) {
            registrations += 1 + c.shared.size();
            bytes += kClassRecord + text(c.name) + (c.superName ? text(*c.superName) : 0);
            for (const Property& p : c.properties) bytes += kPropertyRecord + text(p.name) + text(p.type);
            for (const Method& m : c.methods) bytes += kMethodRecord + text(m.declaration);
            for (const Method& m : c.shared)  // and its global form, for old hosts
                bytes += kMethodRecord + text(m.declaration) + c.name.size() + 1;
            for (const Text& e : c.events) bytes += kEventRecord + text(e.declaration);
            for (const Text& k : c.constants) bytes += kConstantRecord + text(k.declaration);
            const std::size_t most = std::max({c.properties.size(), c.methods.size(), c.shared.size(),
                                               c.events.size(), c.constants.size()});
            if (most > static_cast<std::size_t>(kMaxEntries))
                fail("class " + c.name + " has " + std::to_string(most) +
                     " members of one kind; a host reads at most " + std::to_string(kMaxEntries));
        }
        for (const Method& m : interface_.globals) bytes += kMethodRecord + text(m.declaration);
        if (interface_.globals.size() > static_cast<std::size_t>(kMaxEntries))
            fail(std::to_string(interface_.globals.size()) + " global methods; a host reads at most " +
                 std::to_string(kMaxEntries));
        if (registrations >= simhost::Host::kMaxRegistrations)
            fail(std::to_string(registrations) + " classes and global methods (shared methods are globals to hosts "
                 "before 2006.04); a host takes fewer than " + std::to_string(simhost::Host::kMaxRegistrations));
        if (bytes > simhost::Host::kMaxCopied)
            fail("the records and texts come to " + std::to_string(bytes) + " bytes; a host copies at most " +
                 std::to_string(simhost::Host::kMaxCopied));
    }

    std::vector<Error>& errors_;
    std::vector<Error>* warnings_;
    Interface interface_;
    int line_ = 0;
    // The class being read: where its standard properties' lines are, and
    // the line of its "data", if any.
    struct Placed {
        std::size_t index;
        int line;
        bool given;  // an offset
    };
    std::vector<Placed> placed_;
    int dataLine_ = 0;
    bool closed_ = true;
    struct TypeUse {
        int line;
        std::string type;
    };
    std::vector<TypeUse> types_;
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
// octal escape of three digits (so that no digit after it joins it), so that
// the generated source is plain ASCII.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // "?" too: "??!" would be a trigraph to an older preprocessor.
        if (c == '"' || c == '\\' || c == '?') {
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
std::string startRoutine(const Interface& in, const std::string& from, const std::vector<std::string>& joins) {
    std::string out = from + "// The start routine of a placeholder library.\n#include \"classes.h\"\n\n";
    if (!in.classes.empty()) {
        out += "namespace {\nconstinit ClassDefinition* const kClasses[] = {\n";
        for (std::size_t i = 1; i <= in.classes.size(); ++i) out += "    &kClass" + std::to_string(i) + ",\n";
        out += "};\n}  // namespace\n\n";
    }
    out += "void RegisterPluginClasses() {\n";
    for (const std::string& join : joins) out += "    " + join + "();\n";
    if (!in.classes.empty()) out += "    RegisterClasses(kClasses);\n";
    if (!in.globals.empty()) out += "    RegisterGlobalMethods(kGlobals.data(), static_cast<std::int32_t>(kGlobals.size()));\n";
    return out + "}\n";
}

}  // namespace

std::optional<Interface> read(std::string_view text, std::vector<Error>& errors, std::vector<Error>* warnings) {
    // UTF-16 has a NUL in every other byte of ASCII text, with or without its
    // byte-order mark; UTF-8's mark is no text.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'))) {
        errors.push_back({1, "the file is UTF-16; an interface file is UTF-8 or ASCII (save it so)"});
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Reader reader(errors, warnings);
    int number = 0;
    // Lines end in LF, CR LF or a CR alone, as files from old Macs have them.
    while (!text.empty() || number == 0) {
        std::size_t end = text.find_first_of("\r\n");
        reader.line(++number, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    return reader.finish(number);
}

std::string write(const Interface& in) {
    // Quoted where a blank starts it; no file name holds a quote.
    std::string out = "library " + (in.library.starts_with(' ') ? '"' + in.library + '"' : in.library) + "\n";
    if (in.description) out += "description " + *in.description + "\n";
    for (const Class& c : in.classes) {
        out += "\nclass " + c.name;
        if (c.superName) out += " inherits " + *c.superName;
        // A subclass's defaults are none of these.
        bool sub = c.superName.has_value();
        // Offsets and data where the defaults would place them otherwise.
        Placement placement;
        std::vector<bool> placed;
        for (const Property& p : c.properties) {
            if (p.access != Access::Standard) continue;
            const std::uint32_t size = simhost::storageSize(p.type);
            placed.push_back(placement.next(size) == p.parameter);
            placement.place(p.parameter, size);
        }
        option(out, c.dataSize != (sub ? 0 : placement.dataSize()), "data " + std::to_string(c.dataSize));
        option(out, c.flags != kClassFlags, "flags " + std::to_string(c.flags));
        option(out, c.constructor == sub, c.constructor ? "constructor" : "no constructor");
        option(out, c.destructor == sub, c.destructor ? "destructor" : "no destructor");
        out += '\n';
        std::size_t standard = 0;
        for (const Property& p : c.properties) {
            out += "  property " + p.name + " as " + p.type;
            option(out, p.access == Access::ReadOnly, "read-only");
            option(out, p.access == Access::ReadWrite, "read-write");
            option(out, p.flags != kPropertyFlags, "flags " + std::to_string(p.flags));
            const bool atDefault = p.access == Access::Standard ? placed[standard++] : p.parameter == 0;
            option(out, !atDefault, "parameter " + std::to_string(p.parameter));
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
                       const std::vector<simhost::RecordedGlobal>& globals, std::vector<Note>& notes) {
    Interface in;
    in.library = library;
    if (auto why = fileNameProblem(library)) {
        // A file name of another system's (a.b:c.so): said, and not pasted in.
        notes.push_back({true, "the library's name, since " + *why});
        in.library = "Unnamed";
    }
    auto fits = [&](const std::optional<std::string>& text, const std::string& what) {
        if (text && fitsOnALine(*text)) return true;
        notes.push_back({true, what + (text ? ", a text no interface line holds" : ", a null text")});
        return false;
    };
    auto method = [](const simhost::RecordedMethod& m) {
        return Method{*m.declaration, m.flags, m.setter != 0};
    };
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const simhost::RecordedClass& r = classes[i];
        if (!r.name || !identifier(*r.name) || (r.superName && !identifier(*r.superName))) {
            notes.push_back({true, "class " + std::to_string(i + 1) + ", whose name or superclass no line holds"});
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
            Access access = p.standard() ? Access::Standard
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
        std::vector<simhost::Field> fields;
        for (const Property& p : c.properties)
            if (p.access == Access::Standard) fields.push_back({p.name, p.type, p.parameter});
        for (const simhost::PlacementProblem& problem : simhost::placementProblems(fields, c.dataSize))
            notes.push_back({false, "class " + c.name + ": " + problem.text});
        in.classes.push_back(std::move(c));
    }
    for (std::size_t j = 0; j < globals.size(); ++j)
        if (globals[j].read && fits(globals[j].declaration, "global method " + std::to_string(j + 1)))
            in.globals.push_back(method(globals[j]));
    return in;
}

std::string writeRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                          const std::vector<simhost::RecordedGlobal>& globals) {
    std::vector<Note> notes;
    const Interface in = fromRecorded(library, classes, globals, notes);
    std::string out;
    for (const Note& n : notes) out += (n.leftOut ? "# left out: " : "# the kit would refuse ") + n.text + "\n";
    return out + write(in);
}

Sources generate(const Interface& in, std::size_t files) {
    Sources out;
    // Nothing of the file's own is pasted in but checked identifiers (class
    // names, in comments) and escaped literals; generated symbols are named
    // by each class's place in the file, so that no two can meet whatever
    // the classes are called.
    const std::string from = "// Generated by the placeholder generator from an interface file.\n";
    out.tables.assign(std::max<std::size_t>(files, 1), from + "#include \"classes.h\"\n");
    out.header = from + "#pragma once\n\n#include \"plugin.h\"\n\n";
    // Classes in order, about as many members to each source, so that each
    // compiles in bounded memory: a class of more methods than a part holds
    // has the rest in parts of their own, which may go to other sources.
    std::size_t members = 0;
    for (const Class& c : in.classes)
        members += 1 + c.properties.size() + c.methods.size() + c.shared.size() + c.events.size() + c.constants.size();
    std::size_t done = 0;
    auto nextFile = [&](std::size_t weight) -> std::string& {
        std::string& file = out.tables[std::min(done * out.tables.size() / std::max<std::size_t>(members, 1),
                                                out.tables.size() - 1)];
        done += weight;
        return file;
    };
    std::vector<std::string> joins;  // the start routine's, before registering
    for (std::size_t index = 0; index < in.classes.size(); ++index) {
        Class c = in.classes[index];
        const std::string number = std::to_string(index + 1), space = "class" + number;
        const std::size_t allMethods = c.methods.size(),
                          parts = std::max<std::size_t>(1, (allMethods + kPartMethods - 1) / kPartMethods);
        for (std::size_t part = 2; part <= parts; ++part) {
            const std::size_t first = (part - 1) * kPartMethods, count = std::min(kPartMethods, allMethods - first);
            const std::string name = "kPart" + std::to_string(part);
            std::string text = "\n// Methods " + std::to_string(first + 1) + " to " + std::to_string(first + count) +
                               " of " + c.name + ".\nnamespace " + space + " {\nnamespace {\n\nconstexpr MethodEntry " +
                               name + "Methods[] = {\n";
            for (std::size_t i = first; i < first + count; ++i) text += "    " + methodEntry(c.methods[i]) + ",\n";
            text += "};\n\n}  // namespace\n\nconst MethodDefinition* const " + name + "Records = tables::records<" +
                    name + "Methods>.data();\n}  // namespace " + space + "\n";
            nextFile(count) += text;
            out.header += "namespace " + space + " {\nextern const MethodDefinition* const " + name + "Records;\n}\n";
        }
        c.methods.resize(std::min(allMethods, kPartMethods));
        std::string& file = nextFile(1 + c.properties.size() + c.methods.size() + c.shared.size() + c.events.size() +
                                     c.constants.size());
        std::string tables;
        auto table = [&](const char* type, const char* name, const auto& rows, auto row) {
            if (rows.empty()) return;
            tables += "\nconstexpr " + std::string(type) + " " + name + "[] = {\n";
            for (const auto& r : rows) tables += "    " + row(r) + ",\n";
            tables += "};\n";
        };
        table("PropertyEntry", "kProperties", c.properties, propertyEntry);
        // Every class has a method table: its constructor and destructor
        // placeholders are keyed by it.
        if (c.methods.empty()) tables += "\nconstexpr NoEntries kMethods{};\n";
        table("MethodEntry", "kMethods", c.methods, methodEntry);
        // Appended, not "{" + ...: GCC 12 warns of a restrict overlap it imagines there.
        auto text = [](const Text& t) { return std::string("{").append(literal(t.declaration)).append("}"); };
        table("EventEntry", "kEvents", c.events, text);
        table("ConstantEntry", "kConstants", c.constants, text);
        table("MethodEntry", "kSharedMethods", c.shared, methodEntry);

        std::vector<std::string> arguments = {space + "::kMethods",
                                              c.properties.empty() ? "kNone" : space + "::kProperties",
                                              c.events.empty() ? "kNone" : space + "::kEvents",
                                              c.constants.empty() ? "kNone" : space + "::kConstants",
                                              c.shared.empty() ? "kNone" : space + "::kSharedMethods"};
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
        file += "\n// " + c.name + (c.superName ? ", a subclass of " + *c.superName : "") + ".\nnamespace " + space +
                " {\nnamespace {\n" + tables + "\n}  // namespace\n}  // namespace " + space +
                "\n\nconstinit ClassDefinition kClass" + number + " =\n" + define;
        out.header += "extern constinit ClassDefinition kClass" + number + ";  // " + c.name + "\n";
        if (parts == 1) continue;
        // The host reads one array: the parts' records copied into it.
        const std::string join = "join" + number;
        file += "\n// All " + std::to_string(allMethods) + " methods of " + c.name +
                ", joined when the plug-in starts.\nnamespace " + space + " {\nnamespace {\nMethodDefinition kAllMethods[" +
                std::to_string(allMethods) + "];\n}  // namespace\n\nvoid " + join +
                "() {\n    struct Part {\n        const MethodDefinition* records;\n        std::size_t count;\n"
                "    };\n    const Part parts[] = {\n";
        for (std::size_t part = 1; part <= parts; ++part)
            file += "        {" + (part == 1 ? std::string("tables::records<kMethods>.data()")
                                              : "kPart" + std::to_string(part) + "Records") +
                    ", " + std::to_string(std::min(kPartMethods, allMethods - (part - 1) * kPartMethods)) + "},\n";
        file += "    };\n    MethodDefinition* to = kAllMethods;\n    for (const Part& part : parts)\n"
                "        for (std::size_t i = 0; i < part.count; ++i) *to++ = part.records[i];\n    kClass" + number +
                ".methods = kAllMethods;\n    kClass" + number + ".methodCount = " + std::to_string(allMethods) +
                ";\n}\n}  // namespace " + space + "\n";
        out.header += "namespace " + space + " {\nvoid " + join + "();\n}\n";
        joins.push_back(space + "::" + join);
    }
    if (!in.globals.empty()) {
        out.tables.back() += "\n// The global methods.\nnamespace {\n\nconstexpr MethodEntry kGlobalMethods[] = {\n";
        for (const Method& m : in.globals) out.tables.back() += "    " + methodEntry(m) + ",\n";
        out.tables.back() += "};\n\n}  // namespace\n\nconstinit std::array<MethodDefinition, " +
                      std::to_string(in.globals.size()) + ">& kGlobals = tables::records<kGlobalMethods>;\n";
        out.header += "extern constinit std::array<MethodDefinition, " + std::to_string(in.globals.size()) +
                      ">& kGlobals;\n";
    }

    out.start = startRoutine(in, from, joins);
    // The version resource's description, as a resource script's string:
    // quotes doubled, and backslash and question mark (a trigraph's start
    // to the preprocessor) escaped; its bytes UTF-8.
    std::string description = "\"";
    for (char ch : in.description ? *in.description : in.library + " for REALbasic") {
        if (ch == '"') description += "\"\"";
        else if (ch == '\\') description += "\\\\";
        else if (ch == '?') description += "\\077";
        else description += ch;
    }
    out.description = from + "#pragma code_page(65001)\n#define PLUGIN_DESCRIPTION " + description + "\"\n";
    return out;
}

}  // namespace interfaces
