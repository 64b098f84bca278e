// Compile-time reading of declaration texts: the result type of a member,
// and the C++ type through which its routine must return that result.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "records.h"

// How a result comes back to the host. On 32-bit x86 Double and Single come
// back on the FPU stack and everything else in eax, so the two must not mix.
enum class Kind : std::uint8_t { Void, Boolean, Integer, Double, Single, String, Object };

namespace decl {

consteval char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

consteval bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The kind of a type name as declarations write it, in either letter case;
// everything else (variant, picture, folderitem, class names) is an object.
consteval Kind typeKind(std::string_view type) {
    if (sameWord(type, "boolean")) return Kind::Boolean;
    if (sameWord(type, "integer")) return Kind::Integer;
    if (sameWord(type, "double")) return Kind::Double;
    if (sameWord(type, "single")) return Kind::Single;
    if (sameWord(type, "string")) return Kind::String;
    return Kind::Object;
}

// Called only from constant evaluation, where calling it fails the build.
void unbalancedParenthesis();
void tooManyParameters();

// The text after the parameter list, or the whole text when there is none.
// Parameters may hold "()" of their own ("children() as ..."), so count depth.
// A text whose parentheses do not pair up fails the build rather than
// reading as a routine without a result.
consteval std::string_view afterParameters(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) break;
    }
    if (depth != 0) unbalancedParenthesis();
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) return text;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return text.substr(i + 1);
    }
    return {};
}

consteval Kind resultKind(std::string_view declaration) {
    std::string_view tail = afterParameters(declaration);
    std::size_t as = tail.find(" as ");
    return as == std::string_view::npos ? Kind::Void : typeKind(tail.substr(as + 4));
}

// One parameter as the host passes it: its kind, by reference ("byref"), or
// an array ("name() as type").
struct Parameter {
    Kind kind = Kind::Void;
    bool byRef = false;
    bool array = false;
    constexpr bool operator==(const Parameter&) const = default;
};

inline constexpr std::size_t kMaxParameters = 16;

struct Parameters {
    Parameter list[kMaxParameters] = {};
    std::size_t count = 0;
    constexpr bool operator==(const Parameters&) const = default;
};

consteval std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// "byref name() as type=default", the keyword, brackets and default each optional.
consteval Parameter parameter(std::string_view text) {
    Parameter p;
    text = trimmed(text.substr(0, text.find('=')));
    std::size_t space = text.find(' ');
    if (space != std::string_view::npos && sameWord(text.substr(0, space), "byref")) {
        p.byRef = true;
        text = trimmed(text.substr(space));
    }
    std::size_t as = text.find(" as ");
    std::string_view name = as == std::string_view::npos ? text : text.substr(0, as);
    p.array = name.ends_with("()");
    p.kind = as == std::string_view::npos ? Kind::Object : typeKind(trimmed(text.substr(as + 4)));
    return p;
}

// The parameters of a method declaration, split at the commas outside "()".
consteval Parameters parameters(std::string_view declaration) {
    Parameters out;
    std::size_t open = declaration.find('(');
    std::size_t end = declaration.size() - afterParameters(declaration).size();
    if (open == std::string_view::npos || end <= open + 1) return out;
    std::string_view list = declaration.substr(open + 1, end - open - 2);
    if (trimmed(list).empty()) return out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] == '(') ++depth;
        if (i < list.size() && list[i] == ')') --depth;
        if (i == list.size() || (list[i] == ',' && depth == 0)) {
            if (out.count == kMaxParameters) tooManyParameters();
            out.list[out.count++] = parameter(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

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
        case Kind::Integer: return "0";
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
