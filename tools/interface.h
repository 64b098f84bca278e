// Interface files: the whole interface of a plug-in library as plain text,
// one line per class and member, from which the placeholder generator makes
// the tables of a library that registers exactly that. docs/INTERFACE.md
// describes the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simhost.h"
#include "tables.h"

namespace interfaces {

// What a line need not say: what the four libraries of this project use
// most. Methods and classes take the tables' own defaults, so that a
// generated row leaves out what the interface file leaves out.
inline constexpr std::uint32_t kMethodFlags = MethodEntry{nullptr}.flags;
inline constexpr std::uint32_t kClassFlags = ClassEntry{nullptr}.flags;
inline constexpr std::uint32_t kDataSize = ClassEntry{nullptr}.dataSize;  // a class without a superclass
inline constexpr std::uint32_t kSharedFlags = kNoFlags;  // shared and global methods
inline constexpr std::uint32_t kPropertyFlags = kNoFlags;

using ::Access;

struct Property {
    std::string name, type;
    Access access = Access::Standard;
    std::uint32_t flags = kPropertyFlags;
    std::uint32_t parameter = 0;  // the accessor parameter: a standard property's offset in the instance data
};

struct Method {
    std::string declaration;
    std::uint32_t flags = kMethodFlags;
    bool setter = false;
    // Routines of the plug-in's own C++ in place of placeholders ("routine
    // NAME", "setter routine NAME"), and the name under which its C++ calls
    // whatever routine this entry's record holds ("entry NAME"); empty: none.
    std::string routine, setterRoutine, entry;
    int line = 0;  // in the file read
};

struct Text {  // an event or a constant
    std::string declaration;
};

struct Class {
    std::string name;
    std::optional<std::string> superName;
    std::uint32_t dataSize = kDataSize;  // as read: what its standard properties need, or as given
    std::uint32_t flags = kClassFlags;
    bool constructor = true, destructor = true;
    std::vector<Property> properties;
    std::vector<Method> methods, shared;
    std::vector<Text> events, constants;
};

struct Interface {
    std::string library;
    std::optional<std::string> description;  // none: the build says "LIBRARY for REALbasic"
    std::vector<Class> classes;
    std::vector<Method> globals;
    int libraryLine = 0;
};

// One problem, as a compiler gives it: "FILE:LINE: message".
struct Error {
    int line = 0;
    std::string message;
};

// Reads an interface file's text. Nothing, with at least one error, when
// any line is wrong: a declaration the host cannot read, a duplicate, a
// superclass not defined above its subclass, standard properties that do not
// fit, ... Errors come in the file's order. With `warnings`, what builds but
// is likely wrong (a type that is none of REALbasic's, nor a class of the
// file, the host's or `known`) is said there. Standard properties come back
// at their offsets and each class with the data they need.
std::optional<Interface> read(std::string_view text, std::vector<Error>& errors,
                              std::vector<Error>* warnings = nullptr, const std::vector<std::string>& known = {});

// The text of an interface file, members at their defaults written short.
// Reading it gives the same interface back.
std::string write(const Interface& in);

// The interface of what a host received from a library: its classes and
// its global methods. Entries an interface cannot hold (null or multi-line
// texts) are left out, each with a comment line saying so.
// The same as an interface, with a note for each entry left out and each
// class the kit would refuse.
struct Note {
    bool leftOut = true;  // else kept, but the kit would refuse it
    std::string text;     // "Accessors property 5, a null text", "class A: standard property ..."
};
Interface fromRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                       const std::vector<simhost::RecordedGlobal>& globals, std::vector<Note>& notes);
std::string writeRecorded(const std::string& library, const std::vector<simhost::RecordedClass>& classes,
                          const std::vector<simhost::RecordedGlobal>& globals);

// The C++ of a plug-in with the interface, the classes' tables in `files`
// sources of about as many members each, which compile side by side; the
// declarations of the routines it names, for the plug-in's own C++; and what
// the build needs of the file besides.
struct Sources {
    std::vector<std::string> tables;  // the classes' tables and definition records, then the globals
    std::string header;       // the definition records, declared for the start routine
    std::string routines;     // routines.h: the named routines and entries, declared for the plug-in's C++
    std::string shapes;       // routine_shapes.def: the named routines' shapes, for the records
    std::string start;        // the start routine: each class, then each global method
    std::string description;  // for the version resource: PLUGIN_DESCRIPTION, a resource script's string
    std::string descriptionText;  // description.txt: the same, as a line of text
    std::string classList;        // classes.inc: {"Class", "Library"}, a class a line, for a C++ array
};
Sources generate(const Interface& in, std::size_t files = 1);

}  // namespace interfaces
