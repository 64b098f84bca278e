// The C++ type through which the host calls a routine an interface file
// names: what the reader holds two entries naming one routine to, and what
// the generator declares it with.
#pragma once

#include <string>
#include <vector>

#include "declaration.h"

namespace interfaces {

// The C++ type of a C++ result or argument as the host passes it.
inline std::string cppType(Kind kind) {
    switch (kind) {
        case Kind::Void: return "void";
        case Kind::Boolean: return "bool";
        case Kind::Integer: return "std::int32_t";
        case Kind::Int64: return "std::int64_t";
        case Kind::Double: return "double";
        case Kind::Single: return "float";
        case Kind::String: return "REALstring";
        case Kind::Object: break;
    }
    return "REALobject";
}

// How the host calls the routine of a method: its result, and after the
// instance each parameter as the host passes it, an array as the host's
// array and a byref parameter as the address of the caller's variable.
struct Shape {
    std::string result;
    std::vector<std::string> parameters;
    bool operator==(const Shape&) const = default;

    std::string list() const {  // "(REALobject, ...)"
        std::string out = "(REALobject";
        for (const std::string& p : parameters) out += ", " + p;
        return out + ")";
    }
    std::string declare(const std::string& name) const { return result + " RBCALL " + name + list(); }
};

inline Shape shapeOf(const std::string& declaration) {
    const simhost::MethodDeclaration d = *simhost::parseMethod(declaration).value;
    Shape out{cppType(simhost::resultKind(d)), {}};
    for (const simhost::Parameter& p : d.parameters)
        out.parameters.push_back((p.array ? "REALarray" : cppType(simhost::kindOfType(p.type))) + (p.byRef ? "*" : ""));
    return out;
}

// A method's setter takes the instance and the value assigned, of the
// method's result type, and gives nothing.
inline Shape setterShapeOf(const std::string& declaration) {
    return {"void", {cppType(simhost::resultKind(*simhost::parseMethod(declaration).value))}};
}

}  // namespace interfaces
