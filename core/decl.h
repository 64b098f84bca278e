// The words of declaration texts that the core and the host side share: how
// each type's value comes back from a routine, the C++ type that returns it,
// the type words and the host's own classes. The declarations themselves
// are read once, by the host side's reader (simhost/declaration.cpp), which
// the generator uses to write each plug-in's tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "records.h"

// How a result comes back to the host. On 32-bit x86 Double and Single come
// back on the FPU stack, 64-bit integers in edx:eax and everything else in
// eax, so none of them may mix. Int64 is last, so that the others keep the
// numbers the tracing twins carry.
enum class Kind : std::uint8_t { Void, Boolean, Integer, Double, Single, String, Object, Int64 };

namespace decl {

// The type words REALbasic knows, lower case, and how each comes back. Any
// other name (the host's classes below, a plug-in's class) is an object.
// Each type word with the bytes a value of it takes where the host keeps it
// in an object's instance data (a standard property): aligned to its size.
// Any other type, a class, is a reference of 4 bytes.
struct TypeWord {
    std::string_view name;
    Kind kind;
    std::uint8_t size;
};
inline constexpr TypeWord kTypeWords[] = {
    {"boolean", Kind::Boolean, 1}, {"integer", Kind::Integer, 4}, {"int8", Kind::Integer, 1},
    {"int16", Kind::Integer, 2},   {"int32", Kind::Integer, 4},   {"uint8", Kind::Integer, 1},
    {"uint16", Kind::Integer, 2},  {"uint32", Kind::Integer, 4},  {"byte", Kind::Integer, 1},
    {"short", Kind::Integer, 2},   {"ushort", Kind::Integer, 2},  {"color", Kind::Integer, 4},
    {"ptr", Kind::Integer, 4},     {"ostype", Kind::Integer, 4},  {"cstring", Kind::Integer, 4},
    {"wstring", Kind::Integer, 4}, {"pstring", Kind::Integer, 4}, {"int64", Kind::Int64, 8},
    {"uint64", Kind::Int64, 8},    {"currency", Kind::Int64, 8},  {"double", Kind::Double, 8},
    {"single", Kind::Single, 4},   {"string", Kind::String, 4},
};
inline constexpr std::uint8_t kReferenceSize = 4;

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

constexpr bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The kind of a type name as declarations write it, in any letter case.
constexpr Kind typeKind(std::string_view type) {
    for (const TypeWord& w : kTypeWords)
        if (sameWord(type, w.name)) return w.kind;
    return Kind::Object;
}

// REALbasic's own classes, which the host provides, in its spelling: the
// one list of them. Tools name each one way whatever case a declaration
// uses, leave them to the host in `needs:`, and report any other class a
// declaration uses that no library given registers. Those our declarations
// use come first; the rest are the framework's commonest.
inline constexpr std::string_view kHostClasses[] = {
    "Variant",     "Object",       "FolderItem",      "Picture",          "Graphics",    "Dictionary",
    "Window",      "Control",      "RectControl",     "Canvas",           "MemoryBlock", "Date",
    "Collection",  "Application",  "Timer",           "Thread",           "Semaphore",   "Clipboard",
    "BinaryStream", "TextInputStream", "TextOutputStream", "TCPSocket",   "UDPSocket",   "Shell",
    "MenuItem",    "Sound",        "Movie",           "RegEx",            "Database",    "RecordSet",
    "EditField",   "ListBox",      "PushButton",      "StaticText",       "PopupMenu",   "CheckBox",
    "RadioButton", "Slider",       "ProgressBar",     "TabPanel",         "GroupBox",    "ImageWell",
    "StyledText",  "Printer",      "SocketCore",      "ServerSocket",     "Serial",      "RegExMatch",
    "DatabaseRecord", "DatabaseField", "Random",      "FolderItemDialog", "MenuBar",     "Group2D",
};

constexpr bool isHostClass(std::string_view type) {
    for (std::string_view c : kHostClasses)
        if (sameWord(type, c)) return true;
    return false;
}

// A type name in the host's spelling when it is one of the host's classes;
// otherwise as given.
constexpr std::string_view hostSpelling(std::string_view type) {
    for (std::string_view c : kHostClasses)
        if (sameWord(type, c)) return c;
    return type;
}

// The cdecl stack words of a parameter passed by value.
constexpr int stackWords(Kind kind) { return kind == Kind::Double || kind == Kind::Int64 ? 2 : 1; }

}  // namespace decl

// The zero value of a kind as a REALbasic program sees it: what every
// placeholder gives.
constexpr const char* zeroText(Kind kind) {
    switch (kind) {
        case Kind::Void: return "nothing";
        case Kind::Boolean: return "false";
        case Kind::Integer:
        case Kind::Int64: return "0";
        case Kind::Double:
        case Kind::Single: return "0.0";
        case Kind::String: return "the empty string";
        case Kind::Object: return "nil";
    }
    return "nothing";
}

template <Kind K> struct CppTypeOf;
template <> struct CppTypeOf<Kind::Void> { using type = void; };
template <> struct CppTypeOf<Kind::Boolean> { using type = bool; };
template <> struct CppTypeOf<Kind::Integer> { using type = std::int32_t; };
template <> struct CppTypeOf<Kind::Int64> { using type = std::int64_t; };
template <> struct CppTypeOf<Kind::Double> { using type = double; };
template <> struct CppTypeOf<Kind::Single> { using type = float; };
template <> struct CppTypeOf<Kind::String> { using type = REALstring; };
template <> struct CppTypeOf<Kind::Object> { using type = REALobject; };
template <Kind K> using CppType = typename CppTypeOf<K>::type;

// The kind of a routine's C++ result type; other types are no result of the host.
template <class R> struct KindOfResult;
template <Kind K> struct KindIs { static constexpr Kind value = K; };
template <> struct KindOfResult<void> : KindIs<Kind::Void> {};
template <> struct KindOfResult<bool> : KindIs<Kind::Boolean> {};
template <> struct KindOfResult<std::int32_t> : KindIs<Kind::Integer> {};
template <> struct KindOfResult<std::int64_t> : KindIs<Kind::Int64> {};
template <> struct KindOfResult<double> : KindIs<Kind::Double> {};
template <> struct KindOfResult<float> : KindIs<Kind::Single> {};
template <> struct KindOfResult<REALstring> : KindIs<Kind::String> {};
template <> struct KindOfResult<REALobject> : KindIs<Kind::Object> {};
template <class R> inline constexpr Kind kindOf = KindOfResult<R>::value;
