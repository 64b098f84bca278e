// The interface reference rendered as Markdown, from the facts the children
// gathered.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "inspection.h"
#include "reference.h"
#include "text.h"
#include "wire.h"

namespace inspection {

using namespace simhost;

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
    // The inner assignment keeps the length of the current run, which falls back to 0 at any other
    // character. For a``b`c the runs are 2 and 1, so longest is 2 and the fence gets three
    // backticks; with no backtick it gets one.
    for (char c : text) longest = std::max(longest, run = c == '`' ? run + 1 : 0);
    const std::string fence(longest + 1, '`');
    // A backtick at either end would join the fence and change its length, so a space goes inside
    // both ends, which Markdown strips again. Testing longest first also ensures that text has a
    // front and a back.
    const bool pad = longest && (text.front() == '`' || text.back() == '`');
    std::string out = fence + (pad ? " " : "");
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out + (pad ? " " : "") + fence;
}

namespace {

std::string constantValue(const std::string& declaration) {
    // A declaration that does not parse still gets its row: this text fills the value cell, and
    // writeClass shows the whole declaration where the name would be.
    auto parsed = parseConstant(declaration);
    if (!parsed) return "(does not parse)";
    const ConstantDeclaration& k = *parsed.value;
    switch (k.form) {
        case ConstantDeclaration::Form::Decimal: return std::to_string(k.number);
        case ConstantDeclaration::Form::Hexadecimal: {
            // The hexadecimal form is rebuilt from the number, not copied from the declaration, so
            // leading zeros and lowercase digits are not kept: a value of 255 gives &hFF in a code
            // span, then (255).
            std::ostringstream hex;
            hex << "&h" << std::uppercase << std::hex << k.number;
            return code(hex.str()) + " (" + std::to_string(k.number) + ")";
        }
        case ConstantDeclaration::Form::Octal:
        case ConstantDeclaration::Form::Binary: return code(k.written) + " (" + std::to_string(k.number) + ")";
        case ConstantDeclaration::Form::Colour:
        case ConstantDeclaration::Form::Real:
        case ConstantDeclaration::Form::Boolean: return code(k.written);
        // The quotes are added before code() sees the text, so an empty string constant shows as a
        // pair of quotes and not as "(no text)".
        case ConstantDeclaration::Form::String: return code("\"" + k.text + "\"");
    }
    return {};
}

// Outside code: characters that could start HTML are entities, those that
// could start emphasis, a link or a code span, or end a cell, are escaped.
std::string plain(std::string_view raw) {
    std::string out;
    // shown() runs first, so the backslash of its \xNN is itself escaped here and the rendered
    // page shows the sequence literally. The test of c before strchr matters because strchr also
    // finds the terminating null of its list.
    for (char c : shown(raw)) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c && std::strchr("\\`*_[]|", c)) out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// Takes the raw heading, not the escaped text that plain() writes. Letters are lowered and
// whatever is not a letter, digit, hyphen or underscore is dropped, so "My_Class.2" gives
// "#my_class2". The casts are needed because isalnum and tolower are undefined for negative char
// values.
std::string anchor(std::string_view heading) {
    std::string out = "#";
    for (char c : heading)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "[TEXT](TARGET)", appended rather than "[" + ..., which GCC 12 at -O2
// takes for an overlapping copy (-Wrestrict).
std::string linked(const std::string& text, const std::string& target) {
    std::string out = "[";
    out.append(text).append("](").append(target).append(")");
    return out;
}

// The target needs no escaping, as anchor() leaves nothing in it that could close the parenthesis.
// An empty name would link to a bare "#", so it gets plain words instead.
std::string link(std::string_view name) { return name.empty() ? "(no name)" : linked(code(name), anchor(name)); }

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator is chosen before each item but the first: two items give "a and b", three
        // give "a, b, and c". An empty list gives an empty string.
        if (i) out += i + 1 == items.size() ? (items.size() > 2 ? ", and " : " and ") : ", ";
        out += items[i];
    }
    return out;
}

// siblings must be the vector that m came from, in the order it was gathered: forwardsTo is an
// index into it, so sorting or filtering the methods beforehand would name the wrong routine.
std::string describe(const MethodFacts& m, const std::vector<MethodFacts>& siblings) {
    // methodFacts leaves parsed unset whenever it returns without calling the member, and result
    // then holds the reason, which stands alone in the cell.
    if (!m.parsed) return plain(m.result);
    std::vector<std::string> effects;
    // This tests whether an index is present, not its value: index 0, the first method, is a valid
    // target.
    if (m.forwardsTo)
        effects.push_back((m.forwardsArguments ? "passes its arguments on to " : "calls ") +
                          code(siblings[*m.forwardsTo].declaration));
    if (m.releasesByRef)
        effects.push_back("sets " + code(*m.releasesByRef) + " to nil, releasing the object it held");
    std::string out = joined(effects);
    // After this step out is never empty: a routine with a result has "gives", a Void one has its
    // effects or "does nothing". The additions below can therefore start with a semicolon.
    if (m.kind != Kind::Void) out += (out.empty() ? "gives " : ", and gives ") + plain(m.result);
    else if (out.empty()) out = "does nothing";
    if (m.assignable)
        out += m.assignmentKept ? "; can be assigned to" : "; can be assigned to, which has no effect";
    if (m.globalForm) out += "; on hosts before 2006.04 it is the global method " + code(*m.globalForm);
    return out;
}

void methodTable(std::ostream& out, const char* heading, const std::vector<MethodFacts>& methods) {
    // A heading row without entries is avoided by writing nothing at all. Otherwise the newline
    // that opens the output leaves the blank line that separates the table from the text before
    // it.
    if (methods.empty()) return;
    out << "\n| " << heading << " | What it does |\n|---|---|\n";
    for (const MethodFacts& m : methods)
        out << "| " << (m.declaration.empty() ? "(no declaration)" : code(m.declaration)) << " | "
            << describe(m, methods) << " |\n";
}

// Whether the members could raise an event: only through the host.
std::string raised(const std::set<std::string>& hostUse) {
    // hostUse covers the whole library, gathered from the host's log after start-up, so every
    // event of a library gets the same text, whichever class declares it.
    if (hostUse.empty()) return "never raised: no member calls into the host";
    // The comparison is with a set of exactly this one name. If members make any other host call
    // too, the release is listed with the rest below.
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
            // The order of the tests matters: propertyFacts returns early for a property the host
            // keeps and for one it did not call, so neither has a result to print.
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

void writeLibrary(std::ostream& out, const LibraryFacts& library, const needs::Needs& need,
                  const std::vector<LibraryFacts>& all) {
    out << "\n## " << plain(library.name) << "\n\n";
    std::vector<std::string> classes;
    for (const ClassFacts& c : library.classes) classes.push_back(link(c.name));
    out << "Registers, in this order: " << joined(classes) << ".\n";

    // The classes of each library that provides some, in its own order.
    std::vector<std::string> providers;
    // need maps a class name to the index in all of the library that provides it. Walking that
    // library's classes, not the map, keeps its registration order, and lowering both sides makes
    // the match ignore case.
    for (std::size_t j = 0; j < all.size(); ++j) {
        std::set<std::string> provided;
        for (const auto& [name, by] : need)
            if (by == j) provided.insert(lowered(name));
        std::vector<std::string> named;
        for (const ClassFacts& c : all[j].classes)
            if (provided.count(lowered(shown(c.name)))) named.push_back(link(c.name));
        if (!named.empty()) providers.push_back(plain(all[j].name) + " (" + joined(named) + ")");
    }
    // The wording follows the number of libraries, not of classes: one library that provides three
    // classes is still "that library".
    if (!providers.empty())
        out << "\nIts declarations name classes of " << joined(providers) << ": install "
            << (providers.size() > 1 ? "those libraries" : "that library") << " as well.\n";

    out << "\nOn older hosts:\n\n";
    if (library.globals.empty()) {
        out << "- Hosts before 2006.04 receive the classes as they are.\n";
    } else {
        std::vector<std::string> globals;
        for (const std::string& g : library.globals) globals.push_back(code(g));
        out << "- Hosts before 2006.04 receive no shared methods; each is a global method instead: "
            << joined(globals) << ".\n";
    }
    // legacyMirrors is true only when checkLegacyLists reported no difference between the lists
    // the two old hosts received.
    out << (library.legacyMirrors
                ? "- Hosts before 5.9 receive the method lists in the older record layout, without flags: the same "
                  "methods with the same routines.\n"
                : "- Hosts before 5.9 receive method lists that differ from the newer ones; `inspector --check` "
                  "names the differences.\n");
    problems(out, library.problems);
    for (const ClassFacts& c : library.classes) writeClass(out, c, library.hostUse);
}

}  // namespace

std::string referenceMarkdown(const std::vector<LibraryFacts>& libraries) {
    std::vector<needs::ClassNames> names;
    // Names are collected in the order of libraries, so that need[i] belongs to libraries[i] and
    // the indexes stored in it point into the same vector. All must be known before the first is
    // written, as a library may need a later one.
    for (const LibraryFacts& l : libraries) names.push_back(l.classNames);
    const std::vector<needs::Needs> need = needs::needs(names);
    std::ostringstream out;
    out << "# Interface reference\n\n"
           "What a REALbasic program finds in each plug-in library, and what each member does. Generated by "
           "`inspector --reference` from the libraries themselves, calling each member the way the host does.\n\n";
    std::vector<std::string> links;
    for (const LibraryFacts& l : libraries) links.push_back(linked(plain(l.name), anchor(l.name)));
    out << "Libraries: " << joined(links) << ".\n";
    for (std::size_t i = 0; i < libraries.size(); ++i) writeLibrary(out, libraries[i], need[i], libraries);
    return out.str();
}

std::string reference(const std::vector<std::string>& paths, std::string& error) {
    std::vector<LibraryFacts> libraries;
    for (const std::string& path : paths) {
        std::optional<LibraryFacts> facts = gatherFacts(path, error);
        // The first library that fails ends the work, and the facts already gathered are dropped.
        // An empty result means failure, with the reason in error; a successful one always holds
        // at least the title, even for no paths.
        if (!facts) return {};
        // Through the wire form, as from a child.
        auto sent = wire::receive<wire::Reference>(wire::send(wire::Reference{std::move(*facts)}), {});
        // receive() gives either the facts or a string saying why they could not be read back; the
        // path is put before it to tell which library was meant.
        if (auto* why = std::get_if<std::string>(&sent)) {
            error = path + ": " + *why;
            return {};
        }
        libraries.push_back(std::move(std::get<wire::Reference>(sent).facts));
        // The name is set again from the path, so headings and links do not depend on the name
        // that came through the wire form.
        libraries.back().name = libraryName(path);
    }
    return referenceMarkdown(libraries);
}

}  // namespace inspection
