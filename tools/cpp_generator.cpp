// Generating a plug-in's C++ from an interface: its tables, its start
// routine, the declarations of the routines it names and what the build
// needs of the file besides.
#include <algorithm>
#include <map>
#include <set>

#include "declaration.h"
#include "interface.h"
#include "routine_shape.h"

namespace interfaces {
namespace {

// The most methods a class's table holds in one source: a compiler takes
// about 170 KB for each, all at once.
constexpr std::size_t kPartMethods = 1000;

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

// The kind of a declaration's result, as the tables name it.
std::string resultText(const std::string& declaration) {
    static constexpr const char* kNames[] = {"Void", "Boolean", "Integer", "Double", "Single", "String", "Object", "Int64"};
    return std::string("Kind::") + kNames[static_cast<int>(simhost::resultKind(*simhost::parseMethod(declaration).value))];
}

std::string methodEntry(const Method& m) {
    // Designated initialisers where a row skips the function or names a routine.
    if (m.setter || !m.routine.empty())
        return "{.decl = " + literal(m.declaration) + ", .result = " + resultText(m.declaration) +
               (m.flags != kMethodFlags ? ", .flags = " + flagsText(m.flags) : "") +
               (m.routine.empty() ? "" : ", .function = routine(&" + m.routine + ")") +
               (!m.setter             ? ""
                : m.setterRoutine.empty() ? ", .setter = kPlaceholder"
                                          : ", .setter = routine(&" + m.setterRoutine + ")") +
               "}";
    return "{" + literal(m.declaration) + ", " + resultText(m.declaration) +
           (m.flags != kMethodFlags ? ", " + flagsText(m.flags) : "") + "}";
}

// routines.h and routine_shapes.def: each routine the file names, declared
// with the type of the first entry naming it as a function (else as a
// setter), and each entry's name, a function that calls what the entry's
// record holds, as the host would. The reader has checked that the names
// agree on their shapes.
void declareRoutines(const Interface& in, const std::string& from, Sources& out) {
    out.routines = from + "// The routines it names, and its entries reached by name.\n#pragma once\n\n#include \"plugin.h\"\n";
    out.shapes = from + "// The shapes of the routines it names, for the records.\n";
    std::map<std::string, Shape> functions, setters;
    std::vector<std::string> order;
    std::string entries;
    for (const Class& c : in.classes)
        for (const Method& m : c.methods) {
            if (!m.routine.empty() && functions.emplace(m.routine, shapeOf(m.declaration)).second)
                order.push_back(m.routine);
            if (!m.setterRoutine.empty() && setters.emplace(m.setterRoutine, setterShapeOf(m.declaration)).second)
                order.push_back(m.setterRoutine);
            if (!m.entry.empty())
                entries += "\n// " + c.name + "'s " + m.declaration + ": what its record holds, called.\n" +
                           shapeOf(m.declaration).declare(m.entry) + ";\nnamespace declaration {\ninline constexpr char " +
                           m.entry + "[] = " + literal(m.declaration) + ";\n}\n";
        }
    std::vector<std::string> shapes;
    // A definition of another result fails to compile; of other parameters
    // it is an overload, which leaves the one the records take undefined,
    // and is said first by -Wmissing-declarations (add_placeholder_plugin).
    if (!order.empty()) out.routines += "\n// Written in the plug-in's C++.\n";
    std::set<std::string> declared;
    for (const std::string& name : order) {
        if (!declared.insert(name).second) continue;
        auto f = functions.find(name);
        const Shape& shape = f != functions.end() ? f->second : setters.at(name);
        out.routines += shape.declare(name) + ";\n";
        const std::string line = "ROUTINE_SHAPE(" + shape.result + ", " + shape.list() + ")\n";
        if (std::find(shapes.begin(), shapes.end(), line) == shapes.end()) shapes.push_back(line);
    }
    out.routines += entries;
    for (const std::string& line : shapes) out.shapes += line;
    out.shapes += "#undef ROUTINE_SHAPE\n";
}

// The definition of an entry's name, beside the records it reads: `records`
// is the array of the part that holds the method, `at` its place there.
std::string entryDefinition(const Method& m, const std::string& records, std::size_t at) {
    const Shape shape = shapeOf(m.declaration);
    std::string arguments = "self", parameters = "REALobject self";
    for (std::size_t i = 0; i < shape.parameters.size(); ++i) {
        parameters += ", " + shape.parameters[i] + " a" + std::to_string(i + 1);
        arguments += ", a" + std::to_string(i + 1);
    }
    return "\n" + shape.result + " RBCALL " + m.entry + "(" + parameters + ") {\n    return hostCall<" + shape.result +
           " RBCALL" + shape.list() + ">(" + records + "[" + std::to_string(at) + "].function)(" + arguments + ");\n}\n";
}

std::string propertyEntry(const Property& p) {
    // The tables' own row for the host-kept "Handle".
    constexpr PropertyEntry handle = handleProperty();
    if (p.name == handle.name && p.type == handle.type && p.access == Access::Standard && !p.parameter)
        return p.flags == handle.flags ? "handleProperty()" : "handleProperty(" + flagsText(p.flags) + ")";
    std::string access = p.access == Access::Standard ? ", Access::Standard"
                         : p.access == Access::ReadOnly ? ", Access::ReadOnly"
                                                        : "";
    if (p.parameter && p.access == Access::ReadWrite) access = ", Access::ReadWrite";
    return "{" + literal(p.name) + ", " + literal(p.type) + ", " + flagsText(p.flags) + access +
           (p.parameter ? ", " + std::to_string(p.parameter) : "") + "}";
}

// The start routine: the classes in the file's order (superclasses
// first), then the global methods. Kept apart, as the one place that knows
// how a plug-in's start routine looks.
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

Sources generate(const Interface& in, std::size_t files) {
    Sources out;
    // Nothing of the file's own is pasted in but checked identifiers (class
    // names, in comments) and escaped literals; generated symbols are named
    // by each class's place in the file, so that no two can meet whatever
    // the classes are called.
    const std::string from = "// Generated by the placeholder generator from an interface file.\n";
    out.tables.assign(std::max<std::size_t>(files, 1), from + "#include \"classes.h\"\n");
    out.header = from + "#pragma once\n\n#include \"routines.h\"\n\n";
    declareRoutines(in, from, out);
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
        // What the host calls for the named entries: the records it was given.
        std::string entries;
        for (std::size_t i = 0; i < allMethods; ++i)
            if (!in.classes[index].methods[i].entry.empty())
                entries += entryDefinition(in.classes[index].methods[i],
                                           parts == 1 ? "tables::records<" + space + "::kMethods>"
                                                      : space + "::kAllMethods",
                                           i);
        if (parts == 1) {
            file += entries;
            continue;
        }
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
        file += entries;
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
    out.descriptionText = (in.description ? *in.description : in.library + " for REALbasic") + "\n";
    out.classList = from + "// Its classes, as {class, library}.\n";
    for (const Class& c : in.classes) out.classList += "{" + literal(c.name) + ", " + literal(in.library) + "},\n";
    return out;
}

}  // namespace interfaces
