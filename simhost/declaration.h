// The host's reading of declaration texts: methods, events and constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decl.h"

namespace simhost {

struct Parameter {
    bool byRef = false;
    bool byVal = false;
    bool optional = false;
    bool paramArray = false;  // also sets `array`: the routine gets an array
    bool assigns = false;
    std::string name;
    bool array = false;  // "name()"
    std::string type;
    std::optional<std::string> defaultValue;  // the value after "=", a string with its quotes
};

struct MethodDeclaration {
    std::string name;
    std::vector<Parameter> parameters;
    std::optional<std::string> resultType;  // none: a procedure
    bool parenthesised = false;             // "name()" rather than "name"
};

struct ConstantDeclaration {
    enum class Form { Decimal, Hexadecimal, Octal, Binary, Colour, Real, Boolean, String };
    std::string name;
    Form form = Form::Decimal;
    std::int64_t number = 0;  // the integer forms, Colour as &hRRGGBB, Boolean as 0 or 1
    double real = 0.0;        // Real
    std::string text;         // String, without its quotes and with doubled quotes made single
    std::string written;      // the value as the text gives it
};

struct ParseError {
    std::size_t column = 0;  // 0-based offset into the text
    std::string message;
};

template <class T>
struct Parsed {
    std::optional<T> value;
    ParseError error;
    // Where an accepted text departs from this project's own style (keywords
    // in lower case, "a as t", ", " between parameters, " = " before a
    // constant's value, "=" with no blanks before a default): worth saying,
    // never wrong.
    std::optional<std::string> houseStyle;
    explicit operator bool() const { return value.has_value(); }
};

Parsed<MethodDeclaration> parseMethod(std::string_view text);
Parsed<MethodDeclaration> parseEvent(std::string_view text);
Parsed<ConstantDeclaration> parseConstant(std::string_view text);

// What tells overloads apart: the name and the parameter types, in any
// letter case, an array parameter being a type of its own.
std::string signature(const MethodDeclaration& method);

// The text as this project writes it, keywords in lower case.
std::string houseStyle(const MethodDeclaration& method);
std::string houseStyle(const ConstantDeclaration& constant);

// "column 7: expected ..." with the text and a caret under the place.
std::string describe(const ParseError& error, std::string_view text);

// A name as declarations write one: a letter or "_", then letters, digits
// and "_".
bool isIdentifier(std::string_view text);

// The text in lower case: the host reads names and type words in any case.
std::string lowered(std::string_view text);

// How a value of this type comes back from a routine: the core's one list of
// type words (decl::kTypeWords), any other name being a class.
Kind kindOfType(std::string_view type);
Kind resultKind(const MethodDeclaration& method);

// The bytes a value of the type takes in an object's instance data, where
// the host keeps a standard property; it is aligned to as many.
std::uint32_t storageSize(std::string_view type);

// A standard property where the host keeps it: `offset` bytes into the
// instance data (the accessor parameter).
struct Field {
    std::string_view name, type;
    std::uint32_t offset = 0;
};
// Each field that lies past `dataSize` bytes of instance data or over
// another, with a text that names the property, its offset and size and
// what it meets. None: the host writes each value within the object and
// over no other.
struct PlacementProblem {
    std::size_t field;  // its index
    std::string text;
};
std::vector<PlacementProblem> placementProblems(const std::vector<Field>& fields, std::uint32_t dataSize);

}  // namespace simhost
