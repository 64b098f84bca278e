// Compile-time reading of declaration texts: the result type of a member,
// and the C++ type through which its routine must return that result. The
// grammar is the host's (simhost/declaration.cpp reads the same texts at run
// time, and a test runs one table through both): keywords and type names in
// any letter case, blanks or tabs between tokens, byref, byval, optional,
// paramarray and assigns, default values and array parameters.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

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

// One parameter as the host passes it: its kind, by reference ("byref"), or
// an array ("name() as type", "paramarray").
struct Parameter {
    Kind kind = Kind::Void;
    bool byRef = false;
    bool array = false;
    constexpr bool operator==(const Parameter&) const = default;
};

inline constexpr std::size_t kMaxParameters = 32;

struct Parameters {
    Parameter list[kMaxParameters] = {};
    std::size_t count = 0;
    constexpr bool operator==(const Parameters&) const = default;
};

// A method or event declaration as the host reads it; `read` is false for a
// text the host does not accept.
struct Declaration {
    bool read = false;
    Kind result = Kind::Void;
    Parameters parameters;
    constexpr bool operator==(const Declaration&) const = default;
};

// Called only from constant evaluation, where calling it fails the build.
void declarationDoesNotParse();
void tooManyParameters();

class Reader {
public:
    constexpr explicit Reader(std::string_view text) : text_(text) {}

    constexpr Declaration method() {
        Declaration d;
        blanks();
        if (!identifier()) return d;
        blanks();
        if (accept('(')) {
            blanks();
            if (!accept(')')) {
                for (;;) {
                    Parameter p;
                    if (!parameter(p)) return d;
                    if (d.parameters.count == kMaxParameters) tooManyParameters();
                    d.parameters.list[d.parameters.count++] = p;
                    if (accept(')')) break;
                    if (!accept(',')) return d;
                }
            }
        }
        blanks();
        if (keyword("as")) {
            blanks();
            std::size_t start = pos_;
            if (!typeName()) return d;
            d.result = typeKind(text_.substr(start, pos_ - start));
            blanks();
        }
        d.read = atEnd();
        return d;
    }

private:
    static constexpr bool identifierStart(char c) { return (lower(c) >= 'a' && lower(c) <= 'z') || c == '_'; }
    static constexpr bool identifierChar(char c) { return identifierStart(c) || (c >= '0' && c <= '9'); }
    constexpr bool atEnd() const { return pos_ >= text_.size(); }
    constexpr char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    constexpr void blanks() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }
    constexpr bool accept(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    constexpr bool keyword(std::string_view word) {
        if (text_.size() - pos_ < word.size() || !sameWord(text_.substr(pos_, word.size()), word)) return false;
        if (pos_ + word.size() < text_.size() && identifierChar(text_[pos_ + word.size()])) return false;
        pos_ += word.size();
        return true;
    }
    constexpr bool identifier() {
        if (!identifierStart(peek())) return false;
        while (identifierChar(peek())) ++pos_;
        return true;
    }
    // "Module.Class" names a class inside a module.
    constexpr bool typeName() {
        if (!identifier()) return false;
        while (peek() == '.' && pos_ + 1 < text_.size() && identifierStart(text_[pos_ + 1])) {
            ++pos_;
            identifier();
        }
        return true;
    }
    // A string literal, "" standing for one quote, or what runs to the next
    // "," or ")", less trailing blanks; never empty.
    constexpr bool defaultValue() {
        std::size_t start = pos_;
        if (accept('"')) {
            for (;;) {
                if (atEnd()) return false;
                if (text_[pos_++] == '"' && !accept('"')) return true;
            }
        }
        while (!atEnd() && peek() != ',' && peek() != ')') ++pos_;
        while (pos_ > start && (text_[pos_ - 1] == ' ' || text_[pos_ - 1] == '\t')) --pos_;
        return pos_ != start;
    }
    constexpr bool parameter(Parameter& p) {
        bool byVal = false, paramArray = false, ignored = false;
        blanks();
        for (;;) {
            bool* flag = keyword("byref")        ? &p.byRef
                         : keyword("byval")      ? &byVal
                         : keyword("optional")   ? &ignored
                         : keyword("paramarray") ? &paramArray
                         : keyword("assigns")    ? &ignored
                                                 : nullptr;
            if (!flag) break;
            *flag = true;
            blanks();
        }
        if (p.byRef && byVal) return false;
        if (!identifier()) return false;
        blanks();
        if (accept('(')) {
            blanks();
            if (!accept(')')) return false;
            p.array = true;
            blanks();
        }
        p.array = p.array || paramArray;
        if (!keyword("as")) return false;
        blanks();
        std::size_t start = pos_;
        if (!typeName()) return false;
        p.kind = typeKind(text_.substr(start, pos_ - start));
        blanks();
        if (accept('=')) {
            blanks();
            if (!defaultValue()) return false;
            blanks();
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

constexpr Declaration read(std::string_view text) { return Reader(text).method(); }

// What a table entry's routine is derived from: a text the host cannot read
// fails the build here rather than giving a routine of the wrong shape.
consteval Declaration readable(std::string_view text) {
    Declaration d = read(text);
    if (!d.read) declarationDoesNotParse();
    return d;
}
consteval Kind resultKind(std::string_view declaration) { return readable(declaration).result; }
consteval Parameters parameters(std::string_view declaration) { return readable(declaration).parameters; }

// A declaration as a template argument, so that a routine can be derived from it.
template <std::size_t N>
struct Text {
    char chars[N];
    consteval Text(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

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

// A parameter's C++ type, as the host passes it: by value, or the address of
// the caller's variable for byref. An array has no type of its own here, so a
// routine derived from one disagrees with its declaration and fails the build.
template <Kind K, bool ByRef>
using ParameterType = std::conditional_t<ByRef, CppType<K>*, CppType<K>>;

template <class T> struct ParameterOf {
    static constexpr decl::Parameter value{kindOf<T>};
};
template <class T> struct ParameterOf<T*> {
    static constexpr decl::Parameter value{kindOf<T>, true};
};
template <> struct ParameterOf<REALobjectStruct*> {
    static constexpr decl::Parameter value{Kind::Object};
};
template <> struct ParameterOf<REALstringStruct*> {
    static constexpr decl::Parameter value{Kind::String};
};
// An array of any element type: the element's kind is not the routine's.
template <> struct ParameterOf<REALarrayStruct*> {
    static constexpr decl::Parameter value{Kind::Void, false, true};
};

template <class... T> struct TypeList {};

// The C++ parameter types of a declaration's parameters, in order.
template <decl::Text Declaration>
consteval decl::Parameters parametersOfText() {
    return decl::parameters(Declaration.view());
}
template <decl::Text Declaration> inline constexpr decl::Parameters kParametersOf = parametersOfText<Declaration>();
template <decl::Text Declaration, class Seq = std::make_index_sequence<kParametersOf<Declaration>.count>>
struct ParameterTypesOf;
template <decl::Text Declaration, std::size_t... I>
struct ParameterTypesOf<Declaration, std::index_sequence<I...>> {
    using type = TypeList<ParameterType<kParametersOf<Declaration>.list[I].kind,
                                        kParametersOf<Declaration>.list[I].byRef>...>;
};
template <decl::Text Declaration> using ParameterTypes = typename ParameterTypesOf<Declaration>::type;

// The parameters of a routine's C++ type after the instance.
template <class... Args>
consteval decl::Parameters parametersOf() {
    decl::Parameters out;
    ((out.list[out.count++] = ParameterOf<Args>::value), ...);
    return out;
}
