// Compile-time reading of declaration texts: the result type of a member,
// and the C++ type through which its routine must return that result.
#pragma once

#include <cstdint>
#include <string_view>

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

// The text after the parameter list, or the whole text when there is none.
// Parameters may hold "()" of their own ("children() as ..."), so count depth.
consteval std::string_view afterParameters(std::string_view text) {
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) return text;
    int depth = 0;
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

}  // namespace decl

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
