// Reading an interface file into the model of interface.h. Declarations are
// read by the simulated host's reader, the one reader of them, so a file
// that reads here builds, and registers texts every host reads.
#include <algorithm>
#include <map>

#include "declaration.h"
#include "interface.h"
#include "interface_format.h"
#include "record_layout.h"
#include "routine_shape.h"

namespace interfaces {
namespace {

using namespace format;

// A version resource's description: what Explorer shows on one line.
constexpr std::size_t kMaxDescription = 256;
using simhost::kMaxEntries;
using simhost::kMaxText;

// Takes plain decimal digits only: a sign, a blank inside or an empty text gives nothing. Ten
// digits are the most a 32-bit value needs, and ten of them fit the 64-bit sum, so the loop cannot
// overflow: 4294967295 passes, 4294967296 is turned away by the last test. Leading zeros count
// towards the ten.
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

// Fed with line() for each line in file order, then once with finish(). A failure is recorded and
// reading goes on, so one pass reports as many problems as it can; finish() alone decides whether
// there is a result. Checks that need a whole class wait for closeClass(), those that need the
// whole file for finish().
class Reader {
public:
    Reader(std::vector<Error>& errors, std::vector<Error>* warnings, const std::vector<std::string>& known)
        : errors_(errors), warnings_(warnings), known_(known) {}

    void line(int number, std::string_view text) {
        // Set before anything can fail, since fail() reports on this line.
        line_ = number;
        // Looked for before trimming, so that the column is the one in the file's own line.
        if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
            return fail("a NUL byte at column " + std::to_string(nul + 1) + ": an interface file is text");
        text = trimmed(text);
        if (text.empty() || text.front() == '#') return;
        // Measured after trimming and after comment lines have gone, so neither indentation nor a
        // long comment counts.
        if (text.size() >= kMaxText)
            return fail("a line of " + std::to_string(text.size()) + " bytes; a host reads no text of more than " +
                        std::to_string(kMaxText - 1));
        std::size_t space = 0;
        while (space < text.size() && !blank(text[space])) ++space;
        const std::string keyword = simhost::lowered(text.substr(0, space));
        // The first piece is the declaration, the rest are options. A "|" inside a string literal
        // stays in its piece, so a constant's text may hold one. pieces() must give at least one
        // piece, also for a bare keyword, or front() has nothing to return.
        auto parts = pieces(trimmed(text.substr(space)));
        std::string_view main = parts.front();
        std::vector<std::string_view> options(parts.begin() + 1, parts.end());
        if (keyword == "library") return library(main, options);
        // Gets the raw text after the keyword, not the first piece: a "|" in a description belongs
        // to it and starts no option.
        if (keyword == "description") return description(text.substr(space));
        if (keyword == "class") return klass(main, options);
        // Handled before the test for an open class, so a global may stand anywhere. It does not
        // end the class above it: a member line that follows still goes to that class.
        if (keyword == "global") return method(interface_.globals, globals_, "global method", main, options,
                                               kSharedFlags);
        if (keyword != "property" && keyword != "method" && keyword != "shared" && keyword != "event" &&
            keyword != "constant")
            return fail("expected library, description, class, property, method, shared, event, constant or "
                        "global, not \"" + std::string(text.substr(0, space)) + "\"");
        if (interface_.classes.empty()) return fail(keyword + " outside a class: a class line comes first");
        // Good for this line only: the next class line appends to the vector, which may move its
        // elements.
        Class& c = interface_.classes.back();
        if (keyword == "property") return property(c, main, options);
        // Methods and shared methods are checked against the same map, so a class cannot have one
        // of each with the same signature.
        if (keyword == "method") return method(c.methods, members_, "method", main, options, kMethodFlags);
        // The 1 added below is the underscore. In class Timer a declaration of 20 bytes makes a
        // global of 26, so a line that passed the length test above can still be too long here.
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

    // Runs the checks that wait for the end of the file and hands the interface over, or nothing
    // if there was any error. The model is moved out, so the reader is of no use afterwards.
    std::optional<Interface> finish(int lines) {
        // A class line closes the class before it; the last class has none after it. Its offsets
        // and data size would otherwise stay as they were read.
        closeClass();
        for (const auto& [line, name, super] : unknownSupers_) {
            // These names were unknown when their subclass was read. One that is found now was
            // therefore defined further down, which is an error of order and not of spelling, and
            // gets its own message.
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
        routines();
        typeWarnings();
        // Errors found at the end belong to lines all over the file. The sort puts them in file
        // order, and being stable it keeps errors of one line in the order they were found.
        std::stable_sort(errors_.begin(), errors_.end(), [](const Error& a, const Error& b) { return a.line < b.line; });
        if (!errors_.empty()) return std::nullopt;
        return std::move(interface_);
    }

private:
    // Returns void so that a void caller can report and leave in one statement, "return
    // fail(...)". It stops nothing itself: whoever calls it has to return or set its own mark.
    void fail(std::string message) { errors_.push_back({line_, std::move(message)}); }

    bool noOptions(const std::vector<std::string_view>& options, const char* what) {
        if (options.empty()) return true;
        fail(std::string(what) + " lines take no options: \"" + std::string(options.front()) + "\"");
        return false;
    }

    // "flags N": true when the option is flags, with `wrong` set when its number is not one.
    bool flags(std::string_view option, std::uint32_t& out, bool& wrong) {
        // The word must end there or be followed by a blank: "flags 3" is taken, "flagship" is
        // left for the caller to report as unknown. A bare "flags" is taken too, and fails below
        // for want of a number.
        if (option.substr(0, 5) != "flags" || (option.size() > 5 && !blank(option[5]))) return false;
        auto n = number(trimmed(option.substr(5)));
        if (!n) {
            fail("\"flags\" needs a number from 0 to 4294967295: \"" + std::string(option) + "\"");
            wrong = true;
        } else {
            // Written only for a valid number, so after an error the caller's default still
            // stands.
            out = *n;
        }
        return true;
    }

    void unknownOption(std::string_view option, const char* what, const char* known) {
        fail("unknown " + std::string(what) + " option \"" + std::string(option) + "\" (known: " + known + ")");
    }

    void library(std::string_view name, const std::vector<std::string_view>& options) {
        if (!noOptions(options, "library")) return;
        // A name once stored is what marks the library line as seen, so it is set only after the
        // checks below have passed.
        if (!interface_.library.empty()) return fail("a second library line (the first is line " +
                                                     std::to_string(interface_.libraryLine) + ")");
        // Quotes let a name keep a blank at its start, which trimming would remove. The size test
        // keeps a single quotation mark from counting as both ends.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        if (auto why = fileNameProblem(name))
            return fail("the library's name is its file's, NAME.dll, but " + *why);
        interface_.library = std::string(name);
        // Kept for the messages of bounds() as well, which concern the library as a whole.
        interface_.libraryLine = line_;
    }

    void description(std::string_view text) {
        text = trimmed(text);
        if (interface_.description) return fail("a second description line");
        if (text.empty()) return fail("a description line without a description");
        // The cast matters where char is signed: the byte 0xC3 of a UTF-8 letter would be -61,
        // below 0x20, and pass for a control character.
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return fail("a version resource's description holds no control characters");
        // Counted in bytes, so a text with letters outside ASCII reaches the limit with fewer
        // characters.
        if (text.size() > kMaxDescription)
            return fail("a description of more than " + std::to_string(kMaxDescription) +
                        " bytes; Windows shows one line of it");
        interface_.description = std::string(text);
    }

    // Starts a new class. Until its name and superclass have been read without error, the class
    // before stays open and untouched; from closeClass() on, the state kept for one class is
    // replaced.
    void klass(std::string_view main, const std::vector<std::string_view>& options) {
        Class c;
        std::size_t space = 0;
        while (space < main.size() && !blank(main[space])) ++space;
        c.name = std::string(main.substr(0, space));
        std::string_view rest = trimmed(main.substr(space));
        if (!simhost::isIdentifier(c.name)) return fail("expected a class name of letters, digits and \"_\": \"" +
                                             std::string(main) + "\"");
        if (!rest.empty()) {
            std::size_t word = 0;
            while (word < rest.size() && !blank(rest[word])) ++word;
            // In "Child inherits Parent" the rest is "inherits Parent", the word "inherits" and
            // this "Parent". Two words after "inherits" make one text with a blank in it, which is
            // no identifier and is refused.
            std::string_view super = trimmed(rest.substr(word));
            if (simhost::lowered(rest.substr(0, word)) != "inherits" || !simhost::isIdentifier(super))
                return fail("expected \"class NAME\" or \"class NAME inherits SUPERCLASS\": \"" + std::string(main) +
                            "\"");
            c.superName = std::string(super);
        }
        // Names are compared in lower case here and in the maps, so "Item" and "ITEM" are one
        // class.
        if (c.superName && simhost::lowered(*c.superName) == simhost::lowered(c.name))
            return fail("class " + c.name + " inherits itself");
        // Must come before placed_ and dataLine_ are reset: it works on the last class in the
        // model, which is still the previous one, and needs both as that class left them.
        closeClass();
        closed_ = false;
        placed_.clear();
        dataLine_ = 0;
        // The class is entered before its superclass is looked up and before its options are read,
        // so later lines can refer to it even if an option is wrong.
        auto seen = classes_.try_emplace(simhost::lowered(c.name), line_);
        if (!seen.second) return fail("class " + c.name + " is defined twice (first on line " +
                                      std::to_string(seen.first->second) + ")");
        if (c.superName) {
            // Said once the whole file is read: below, or nowhere.
            if (!classes_.count(simhost::lowered(*c.superName))) unknownSupers_.push_back({line_, c.name, *c.superName});
            // A subclass starts from no data, constructor or destructor of its own. This has to
            // precede the options, which may set them and are then reported.
            c.dataSize = 0;
            c.constructor = c.destructor = false;
        }
        bool wrong = false, inherited = false;
        // Every option is looked at even after a wrong one, so that each gets its message.
        for (std::string_view o : options) {
            if (flags(o, c.flags, wrong)) continue;
            if (o == "constructor" || o == "destructor" || o == "no constructor" || o == "no destructor") {
                bool present = o.substr(0, 3) != "no ";
                (o.ends_with("constructor") ? c.constructor : c.destructor) = present;
                // Notes what a subclass may not ask for. "no constructor", "no destructor" and
                // "data 0" only repeat its defaults and are let through.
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
                    // Lines are numbered from 1, so a value other than 0 tells closeClass() that
                    // the size was given and is not to be worked out.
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
        // Names need to be unique within one class only, so these maps start afresh. globals_ is
        // not among them, as globals are one set for the whole file.
        members_.clear();
        properties_.clear();
        events_.clear();
        constants_.clear();
        // Added even when an option was wrong, so that the member lines below are checked as this
        // class's. The error already recorded keeps the interface from being returned.
        interface_.classes.push_back(std::move(c));
    }

    // The parentheses first, so that the message says what is wrong.
    bool readable(std::string_view text, const char* what, bool event = false) {
        // Counts parentheses outside string literals. It stops as soon as a ")" has no "(" before
        // it: for ")(" the depth stays at -1 and is reported, where counting on would bring it
        // back to 0.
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
        // Types are noted once the text has parsed, so a declaration that fails gives no warnings
        // on top of its error.
        for (const simhost::Parameter& p : parsed.value->parameters) typeUsed(p.type);
        if (parsed.value->resultType) typeUsed(*parsed.value->resultType);
        return true;
    }

    // A key seen before in this class (or among the globals): the line it was on.
    bool unique(std::map<std::string, int>& seen, const std::string& key, const std::string& what) {
        // try_emplace leaves an existing entry alone, so a third duplicate is also told the line
        // of the first.
        auto [at, added] = seen.try_emplace(key, line_);
        if (!added) fail(what + " (first on line " + std::to_string(at->second) + ")");
        return added;
    }

    // Reads method, shared and global lines. The caller chooses the list to fill, the map that
    // keeps signatures apart and the flags that stand when the line gives none.
    void method(std::vector<Method>& into, std::map<std::string, int>& seen, const char* what, std::string_view main,
                const std::vector<std::string_view>& options, std::uint32_t defaultFlags) {
        Method m;
        m.declaration = std::string(main);
        m.flags = defaultFlags;
        m.line = line_;
        // The text in `what` is more than wording for messages: exactly "method" allows routine,
        // setter routine and entry. Rewording it in line() would change what is accepted.
        const bool member = std::string_view(what) == "method";
        bool wrong = false;
        for (std::string_view o : options) {
            if (flags(o, m.flags, wrong)) continue;
            // Points at the field of m that a naming option fills, or stays null if the option is
            // none of these. A word counts only at the end or before a blank, so "entrypoint X" is
            // unknown, and a plain "setter" does not match "setter routine".
            std::string* name = nullptr;
            std::string_view rest, option;
            for (auto [word, to] : {std::pair{std::string_view("routine"), &m.routine},
                                    {"setter routine", &m.setterRoutine}, {"entry", &m.entry}})
                if (o.starts_with(word) && (o.size() == word.size() || blank(o[word.size()])))
                    name = to, rest = trimmed(o.substr(word.size())), option = word;
            if (o == "setter") {
                m.setter = true;
            } else if (name && !member) {
                fail("routines of a plug-in's own are for method lines, not " + std::string(what) + "s: \"" +
                     std::string(o) + "\"");
                wrong = true;
            } else if (name && !simhost::isIdentifier(rest)) {
                fail("\"" + std::string(option) + "\" needs a C++ name of letters, digits and \"_\": \"" + std::string(o) + "\"");
                wrong = true;
            } else if (name) {
                *name = std::string(rest);
                // Naming a setter routine makes the method a setter without the word "setter" as
                // well; writeMethod() relies on this when it leaves the word out.
                m.setter = m.setter || name == &m.setterRoutine;
            } else {
                unknownOption(o, what, member ? "flags N, setter, routine NAME, setter routine NAME, entry NAME"
                                              : "flags N, setter");
                wrong = true;
            }
        }
        // The declaration is checked even if an option was wrong, so both are reported.
        if (!readable(main, what)) return;
        auto parsed = simhost::parseMethod(main);
        // readable() has parsed this same text, so the value is there. The signature is entered
        // even when an option was wrong, which keeps a later duplicate from going unnoticed.
        if (!unique(seen, simhost::signature(*parsed.value),
                    std::string("a second ") + what + " of this name and parameter types"))
            return;
        if (!wrong) into.push_back(std::move(m));
    }

    void property(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        Property p;
        bool given = false;  // a parameter
        // "NAME as TYPE" has the form of a method without parentheses and with a result, so the
        // method parser reads it. Parentheses, even empty ones, or a missing type make it no
        // property.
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
                // Remembers that a number was written, since "parameter 0" asks for offset 0 while
                // no parameter leaves the offset to closeClass().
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
        // Returning here also means that a subclass never has anything in placed_.
        if (c.superName) return fail("a subclass takes its properties from " + *c.superName);
        // Properties have a map of their own, by name alone; methods are told apart by their
        // parameter types too.
        if (!unique(properties_, simhost::lowered(p.name), "a second property " + p.name)) return;
        if (wrong) return;
        typeUsed(p.type);
        // The index is that of the element appended next, so this has to come before the
        // push_back.
        if (p.access == Access::Standard) placed_.push_back({c.properties.size(), line_, given});
        c.properties.push_back(std::move(p));
    }

    // Where the class's standard properties go (docs/INTERFACE.md), and its
    // instance data: each offset and the data size as the host receives them.
    void closeClass() {
        // closed_ keeps the work from being done twice for one class, and the first test covers a
        // file with no class at all.
        if (interface_.classes.empty() || closed_) return;
        closed_ = true;
        Class& c = interface_.classes.back();
        Placement placement;
        std::vector<simhost::Field> fields;
        bool wrong = false;
        for (const Placed& at : placed_) {
            Property& p = c.properties[at.index];
            const std::uint32_t size = simhost::storageSize(p.type);
            // With sizes 1, 4 and 8 and no offsets given, the properties go to 0, 4 and 8: after
            // the first the end is 1, and (1 + 3) / 4 * 4 is 4. A given offset is taken as it
            // stands, and those after it follow the furthest end so far.
            const std::uint64_t offset = at.given ? p.parameter : placement.next(size);
            // Tested in 64 bits before the value is narrowed below. The loop goes on after an
            // error so that each property past the limit is named.
            if (offset > simhost::kMaxInstanceData) {
                errors_.push_back({at.line, "standard property " + p.name + " would be at offset " +
                                                std::to_string(offset) + ", past the most instance data a host " +
                                                "gives (" + std::to_string(simhost::kMaxInstanceData) + " bytes)"});
                wrong = true;
                continue;
            }
            // For a standard property the parameter is its offset, so the worked-out one is stored
            // where a given one would be.
            p.parameter = static_cast<std::uint32_t>(offset);
            placement.place(offset, size);
            fields.push_back({p.name, p.type, p.parameter});
        }
        // fields lacks the properties skipped above, so neither a data size nor the placement
        // check would mean anything.
        if (wrong) return;
        // A size given by "data" is left alone and only checked against the properties below; a
        // subclass keeps its 0.
        if (!dataLine_ && !c.superName) {
            if (placement.dataSize() > simhost::kMaxInstanceData) {
                errors_.push_back({placed_.back().line, "the standard properties need " +
                                                            std::to_string(placement.dataSize()) +
                                                            " bytes, more instance data than a host gives"});
                return;
            }
            // An 8-byte property at 0 and a 1-byte one at 8 end at 9, which is rounded up to 16,
            // or to the format's default if that is more.
            c.dataSize = static_cast<std::uint32_t>(placement.dataSize());
        }
        // A placement problem is the property's, said on its line.
        for (simhost::PlacementProblem& problem : simhost::placementProblems(fields, c.dataSize))
            errors_.push_back({placed_[problem.field].line, std::move(problem.text)});
    }

    void event(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        // Stops at the first failure, so an event line with options is not parsed at all.
        if (!noOptions(options, "event") || !readable(main, "event", true)) return;
        // The second parse cannot fail, as readable() has just accepted the same text.
        if (!unique(events_, simhost::signature(*simhost::parseEvent(main).value),
                    "a second event of this name and parameter types"))
            return;
        c.events.push_back({std::string(main)});
    }

    void constant(Class& c, std::string_view main, const std::vector<std::string_view>& options) {
        if (!noOptions(options, "constant")) return;
        // Checked ahead of the parser, so that a missing "=" or value gets a message showing the
        // form expected.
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
        // Copied, because the view may point into a parse result that is gone when the caller
        // returns. Nothing is collected when no one asked for warnings.
        if (warnings_) types_.push_back({line_, std::string(type)});
    }

    // A type name that is none of REALbasic's own, nor a class of this file,
    // the host's or a library it is told of, is most likely misspelt ("As
    // Strng"): it builds, as a class the host must find.
    void typeWarnings() {
        if (!warnings_) return;
        auto known = [&](std::string_view type) {
            // Asked only once the file is read, when classes_ holds every class of it: a type may
            // be used above the line that defines it.
            if (simhost::kindOfType(type) != Kind::Object || classes_.count(simhost::lowered(type))) return true;
            if (decl::isHostClass(type)) return true;
            for (const std::string& c : known_)
                if (decl::sameWord(c, type)) return true;
            return false;
        };
        for (const auto& [line, type] : types_)
            if (!known(type))
                warnings_->push_back({line, "warning: " + type + " is no type of REALbasic's, nor a class of this "
                                                "file, the host's or a library it knows; the host must know it"});
    }

    // Each routine named has one shape whatever entries name it; a method's
    // function may also be another's setter, taking its value and keeping
    // its result. Entry names are names of their own.
    void routines() {
        // Kept for each routine name: the shape it was first given as a method's function, the one
        // it was first given as a setter, and the line that named it first.
        struct Named {
            std::optional<Shape> function, setter;  // as the first entries of each role need it
            int line = 0;
        };
        std::map<std::string, Named> named;
        std::map<std::string, int> entries;
        for (const Class& c : interface_.classes)
            for (const Method& m : c.methods) {
                // fail() reports on line_, which still points at the end of the file, so it is
                // moved back to the method in hand.
                line_ = m.line;
                // The declaration parsed when it was read, or the method would not be in the list.
                // Its result decides whether a setter has a value to take.
                if (!m.setterRoutine.empty() && simhost::resultKind(*simhost::parseMethod(m.declaration).value) ==
                                                    Kind::Void) {
                    fail("the setter routine " + m.setterRoutine + " takes the value of the method's result type, "
                         "and the method has none");
                    continue;
                }
                for (auto [name, function] : {std::pair{&m.routine, true}, {&m.setterRoutine, false}}) {
                    if (name->empty()) continue;
                    // Keyed by the name as written, since these are C++ names, where case counts;
                    // class names are keyed in lower case.
                    Named& n = named.try_emplace(*name, Named{{}, {}, line_}).first->second;
                    const Shape shape = function ? shapeOf(m.declaration) : setterShapeOf(m.declaration);
                    std::optional<Shape>& same = function ? n.function : n.setter;
                    // The first shape stays the measure: a differing one is reported but does not
                    // replace it, so each later use is compared with the same line.
                    if (same && *same != shape)
                        fail("the routine " + *name + " is named on line " + std::to_string(n.line) + " as " +
                             same->declare(*name) + ", here as " + shape.declare(*name) + ": one routine, one shape");
                    else if (!same)
                        same = shape;
                    // The two roles may share a routine if their parameters agree. Only parameters
                    // are compared, as the result may be ignored by a setter's caller.
                    if (n.function && n.setter && n.function->parameters != n.setter->parameters)
                        fail("the routine " + *name + " is a setter here, which takes " + n.setter->list() +
                             ", and a method's function elsewhere, which takes " + n.function->list());
                }
                if (m.entry.empty()) continue;
                if (auto [at, added] = entries.try_emplace(m.entry, line_); !added)
                    fail("a second entry named " + m.entry + " (first on line " + std::to_string(at->second) + ")");
            }
        // Done after the loop, because a routine may be named further down than the entry that
        // clashes with it.
        for (const auto& [name, line] : entries)
            if (auto at = named.find(name); at != named.end()) {
                line_ = line;
                fail("the entry " + name + " has the name of a routine (line " + std::to_string(at->second.line) +
                     "); an entry's name is its own");
            }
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
        // Limits on the whole library have no line of their own, so they are reported at the
        // library line, those of a single class included.
        line_ = interface_.libraryLine;
        std::size_t registrations = interface_.globals.size(), bytes = 0;
        // One byte more than the length, for the NUL that ends the text.
        auto text = [](const std::string& t) { return t.size() + 1; };
        for (const Class& c : interface_.classes) {
            // A class counts once, and once more for each shared method: three globals and one
            // class with two shared methods make 3 + 1 + 2 = 6.
            registrations += 1 + c.shared.size();
            bytes += kClassRecord + text(c.name) + (c.superName ? text(*c.superName) : 0);
            for (const Property& p : c.properties) bytes += kPropertyRecord + text(p.name) + text(p.type);
            for (const Method& m : c.methods) bytes += kMethodRecord + text(m.declaration);
            for (const Method& m : c.shared)  // and its global form, for old hosts
                bytes += kMethodRecord + text(m.declaration) + c.name.size() + 1;
            for (const Text& e : c.events) bytes += kEventRecord + text(e.declaration);
            for (const Text& k : c.constants) bytes += kConstantRecord + text(k.declaration);
            // The limit holds for each array by itself, so the longest one decides and a class
            // gets one message at most.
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
        // This bound is exclusive, the one on bytes below inclusive; the messages say "fewer than"
        // and "at most" to match.
        if (registrations >= simhost::Host::kMaxRegistrations)
            fail(std::to_string(registrations) + " classes and global methods (shared methods are globals to hosts "
                 "before 2006.04); a host takes fewer than " + std::to_string(simhost::Host::kMaxRegistrations));
        if (bytes > simhost::Host::kMaxCopied)
            fail("the records and texts come to " + std::to_string(bytes) + " bytes; a host copies at most " +
                 std::to_string(simhost::Host::kMaxCopied));
    }

    // The caller's list, which has to outlive the reader. finish() sorts it as a whole and takes
    // any entry in it as a failure.
    std::vector<Error>& errors_;
    // Null when the caller wants no warnings; types are then not even collected.
    std::vector<Error>* warnings_;
    // Names of classes from other libraries, used only to keep typeWarnings() quiet about them.
    const std::vector<std::string>& known_;
    Interface interface_;
    // The line fail() reports on. The checks run from finish() set it again for each thing they
    // look at.
    int line_ = 0;
    // The class being read: where its standard properties' lines are, and
    // the line of its "data", if any.
    struct Placed {
        // An index and not a pointer, since the list of properties may move as it grows.
        std::size_t index;
        int line;
        bool given;  // an offset
    };
    std::vector<Placed> placed_;
    int dataLine_ = 0;
    // True while no class is waiting for closeClass(), hence at the start.
    bool closed_ = true;
    struct TypeUse {
        int line;
        std::string type;
    };
    std::vector<TypeUse> types_;
    // Each maps a key to the line where it was first seen. classes_ and globals_ last for the
    // whole file; the other four are emptied at each new class.
    std::map<std::string, int> classes_, members_, properties_, events_, constants_, globals_;
    struct UnknownSuper {
        int line;
        std::string name, super;
    };
    std::vector<UnknownSuper> unknownSupers_;
};

}  // namespace

std::optional<Interface> read(std::string_view text, std::vector<Error>& errors, std::vector<Error>* warnings,
                              const std::vector<std::string>& known) {
    // UTF-16 has a NUL in every other byte of ASCII text, with or without its
    // byte-order mark; UTF-8's mark is no text.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'))) {
        // Refused at once, as each line would otherwise fail with a NUL byte. Two NULs at the
        // start are not taken for UTF-16 and are left to line().
        errors.push_back({1, "the file is UTF-16; an interface file is UTF-8 or ASCII (save it so)"});
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Reader reader(errors, warnings, known);
    // The loop runs once even for an empty text, so finish() is told of at least one line and can
    // report the missing library there.
    int number = 0;
    // Lines end in LF, CR LF or a CR alone, as files from old Macs have them.
    while (!text.empty() || number == 0) {
        // Without a line end this is npos: the whole rest is then the last line, and the loop
        // stops below.
        std::size_t end = text.find_first_of("\r\n");
        reader.line(++number, text.substr(0, end));
        if (end == std::string_view::npos) break;
        // In "a\r\nb" the end is at 1 and two more bytes go with it, leaving "b"; taking the CR
        // alone would count an empty line and put later line numbers out. After a final line end
        // nothing is left, and no extra line is read.
        text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    return reader.finish(number);
}

}  // namespace interfaces
