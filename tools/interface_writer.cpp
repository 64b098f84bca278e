// Writing an interface file: from the model, members at their defaults
// written short, and from what a host received of a library.
#include <algorithm>
#include <map>

#include "declaration.h"
#include "interface.h"
#include "interface_format.h"

namespace interfaces {
namespace {

using namespace format;

// The text is built by the caller whether it is used or not, so building it must be harmless when
// `when` is false.
void option(std::string& out, bool when, const std::string& text) {
    if (when) out += " | " + text;
}

// Writes one method, shared or global line in the form Reader::method() takes. defaultFlags has to
// be the value the reader assumes for that keyword, or flags left out here would read back as
// others.
void writeMethod(std::string& out, const char* keyword, const Method& m, std::uint32_t defaultFlags) {
    out += keyword;
    out += " " + m.declaration;
    option(out, m.flags != defaultFlags, "flags " + std::to_string(m.flags));
    // Left out beside a setter routine, which implies it on reading.
    option(out, m.setter && m.setterRoutine.empty(), "setter");
    option(out, !m.routine.empty(), "routine " + m.routine);
    option(out, !m.setterRoutine.empty(), "setter routine " + m.setterRoutine);
    option(out, !m.entry.empty(), "entry " + m.entry);
    out += '\n';
}

}  // namespace

// Writes what the model holds without checking it: each text must already fit on a line, as those
// that were read or passed fromRecorded() do. An option is written only where leaving it out would
// read back as something else.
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
        // Goes through the standard properties as the reader's closeClass() does, with the same
        // Placement, so both agree on what the default offset is.
        for (const Property& p : c.properties) {
            if (p.access != Access::Standard) continue;
            const std::uint32_t size = simhost::storageSize(p.type);
            // With two 4-byte properties at 0 and 8, the first is at its default; the second would
            // go to 4 and so needs "parameter 8". Placing it at its real offset makes 12 the
            // default for a third.
            placed.push_back(placement.next(size) == p.parameter);
            placement.place(p.parameter, size);
        }
        // Has to follow the loop, since the default size depends on where all the properties ended
        // up.
        option(out, c.dataSize != (sub ? 0 : placement.dataSize()), "data " + std::to_string(c.dataSize));
        option(out, c.flags != kClassFlags, "flags " + std::to_string(c.flags));
        // Written when it differs from the default, which is the opposite of sub: a class without
        // a superclass shows only "no constructor", a subclass only "constructor". The destructor
        // follows the same rule.
        option(out, c.constructor == sub, c.constructor ? "constructor" : "no constructor");
        option(out, c.destructor == sub, c.destructor ? "destructor" : "no destructor");
        out += '\n';
        // Counts standard properties only, as placed does. It moves on by one for each of them in
        // the same order as above.
        std::size_t standard = 0;
        for (const Property& p : c.properties) {
            out += "  property " + p.name + " as " + p.type;
            option(out, p.access == Access::ReadOnly, "read-only");
            option(out, p.access == Access::ReadWrite, "read-write");
            option(out, p.flags != kPropertyFlags, "flags " + std::to_string(p.flags));
            // For a property that is not standard the parameter is no offset, and its default is
            // 0.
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
    // Written last and without indentation; the reader takes a global line as belonging to no
    // class wherever it stands.
    for (const Method& m : in.globals) writeMethod(out, "global", m, kSharedFlags);
    return out;
}

// Turns what a host recorded into a model that write() can put on lines. What cannot be written is
// dropped with a note marked as left out. The recorded data gives no description, routine or entry
// names, so those stay empty.
Interface fromRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                       const std::vector<simhost::RecordedGlobal>& globals, std::vector<Note>& notes) {
    Interface in;
    in.library = library;
    if (auto why = fileNameProblem(library)) {
        // A file name of another system's (a.b:c.so): said, and not pasted in.
        notes.push_back({true, "the library's name, since " + *why});
        // write() needs some name here that is a valid file name, so that the result can still be
        // read.
        in.library = "Unnamed";
    }
    // Must be called before a text is used: it is also the test for null, and the code after it
    // dereferences the text.
    auto fits = [&](const std::optional<std::string>& text, const std::string& what) {
        if (text && fitsOnALine(*text)) return true;
        notes.push_back({true, what + (text ? ", a text no interface line holds" : ", a null text")});
        return false;
    };
    // Expects a declaration that has passed fits().
    auto method = [](const simhost::RecordedMethod& m) {
        Method out;
        out.declaration = *m.declaration;
        out.flags = m.flags;
        out.setter = m.setter != 0;
        return out;
    };
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const simhost::RecordedClass& r = classes[i];
        if (!r.name || !simhost::isIdentifier(*r.name) || (r.superName && !simhost::isIdentifier(*r.superName))) {
            // The class is named by its position, counted from 1, because its name may be missing
            // or unprintable. Its members go with it, under this one note.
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
            if (!fits(p.name, what) || !fits(p.type, what) || !simhost::isIdentifier(*p.name)) continue;
            // Standard is asked first, so the setter only tells the other two kinds apart.
            Access access = p.standard() ? Access::Standard
                            : p.setter            ? Access::ReadWrite
                                                  : Access::ReadOnly;
            c.properties.push_back({*p.name, *p.type, access, p.flags, p.accessorParameter});
        }
        // Notes count positions in the library's own array, so after a member is left out they no
        // longer match the lines written.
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
        // Only properties that were kept take part. A placement problem removes nothing: the class
        // is written as recorded, and the note is marked as not left out.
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
    // Notes become lines starting with "#", which the reader passes over, and stand above the
    // library line.
    for (const Note& n : notes) out += (n.leftOut ? "# left out: " : "# the kit would refuse ") + n.text + "\n";
    return out + write(in);
}

}  // namespace interfaces
