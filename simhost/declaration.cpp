// A recursive-descent reader for declarations, strict about blanks: the host
// accepts "a as integer, b as double" and nothing looser.
#include "declaration.h"

#include <cctype>

namespace simhost {
namespace {

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool failed() const { return failed_; }
    const ParseError& error() const { return error_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool fail(std::string message) {
        if (!failed_) error_ = {pos_, std::move(message)};
        failed_ = true;
        return false;
    }

    bool accept(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool expect(std::string_view word, std::string_view what) {
        return accept(word) || fail("expected " + std::string(what));
    }

    bool identifier(std::string& out, std::string_view what) {
        if (!identifierStart(peek())) return fail("expected " + std::string(what));
        std::size_t start = pos_;
        while (identifierChar(peek())) ++pos_;
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    // A default value: "=" and a token with no blanks.
    bool defaultValue(std::string& out) {
        std::size_t start = pos_;
        while (!atEnd() && peek() != ',' && peek() != ')' && peek() != ' ') ++pos_;
        if (pos_ == start) return fail("expected a default value after \"=\"");
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool parameter(Parameter& p) {
        p.byRef = accept("byref ");
        if (!identifier(p.name, "a parameter name")) return false;
        p.array = accept("()");
        if (!expect(" as ", "\" as \" and the parameter's type")) return false;
        if (!identifier(p.type, "a parameter type")) return false;
        if (accept("=")) {
            std::string value;
            if (!defaultValue(value)) return false;
            p.defaultValue = value;
        }
        return true;
    }

    bool parameterList(std::vector<Parameter>& out) {
        if (!accept("(")) return true;
        if (accept(")")) return true;
        for (;;) {
            Parameter p;
            if (!parameter(p)) return false;
            out.push_back(std::move(p));
            if (accept(")")) return true;
            if (!expect(", ", "\", \" between parameters or \")\"")) return false;
        }
    }

    bool method(MethodDeclaration& m, bool allowResult) {
        if (!identifier(m.name, "a name")) return false;
        if (!parameterList(m.parameters)) return false;
        if (allowResult && accept(" as ")) {
            std::string type;
            if (!identifier(type, "a result type")) return false;
            m.resultType = type;
        }
        return atEnd() || fail(allowResult ? "unexpected text after the declaration"
                                           : "unexpected text after the event (events have no result)");
    }

    bool number(ConstantDeclaration& c) {
        bool hex = accept("&h") || accept("&H");
        bool negative = !hex && accept("-");
        std::size_t start = pos_;
        std::int64_t value = 0;
        for (; !atEnd(); ++pos_) {
            char ch = peek();
            int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(ch))
                            ? std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10
                            : -1;
            if (digit < 0) break;
            if (value > (INT64_MAX - digit) / (hex ? 16 : 10)) return fail("the value is too large");
            value = value * (hex ? 16 : 10) + digit;
        }
        if (pos_ == start) return fail(hex ? "expected hexadecimal digits after \"&h\"" : "expected a value");
        c.form = hex ? ConstantDeclaration::Form::Hexadecimal : ConstantDeclaration::Form::Decimal;
        c.number = negative ? -value : value;
        return true;
    }

    bool constant(ConstantDeclaration& c) {
        if (!identifier(c.name, "a constant name")) return false;
        if (!expect(" = ", "\" = \" after the constant name")) return false;
        if (accept("\"")) {
            std::size_t start = pos_;
            while (!atEnd() && peek() != '"') ++pos_;
            if (atEnd()) return fail("unterminated string value");
            c.form = ConstantDeclaration::Form::String;
            c.text = std::string(text_.substr(start, pos_ - start));
            ++pos_;
        } else if (!number(c)) {
            return false;
        }
        return atEnd() || fail("unexpected text after the value");
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    ParseError error_;
};

template <class T, class Step>
Parsed<T> run(std::string_view text, Step step) {
    Reader reader(text);
    T value;
    if (step(reader, value)) return {std::move(value), {}};
    return {std::nullopt, reader.error()};
}

}  // namespace

Parsed<MethodDeclaration> parseMethod(std::string_view text) {
    return run<MethodDeclaration>(text, [](Reader& r, MethodDeclaration& m) { return r.method(m, true); });
}

Parsed<MethodDeclaration> parseEvent(std::string_view text) {
    return run<MethodDeclaration>(text, [](Reader& r, MethodDeclaration& m) { return r.method(m, false); });
}

Parsed<ConstantDeclaration> parseConstant(std::string_view text) {
    return run<ConstantDeclaration>(text, [](Reader& r, ConstantDeclaration& c) { return r.constant(c); });
}

std::string describe(const ParseError& error, std::string_view text) {
    return "column " + std::to_string(error.column + 1) + ": " + error.message + "\n  " + std::string(text) +
           "\n  " + std::string(error.column, ' ') + "^";
}

std::string lowered(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Kind kindOfType(std::string_view type) {
    std::string word = lowered(type);
    if (word == "boolean") return Kind::Boolean;
    if (word == "integer") return Kind::Integer;
    if (word == "double") return Kind::Double;
    if (word == "single") return Kind::Single;
    if (word == "string") return Kind::String;
    return Kind::Object;
}

Kind resultKind(const MethodDeclaration& method) {
    return method.resultType ? kindOfType(*method.resultType) : Kind::Void;
}

}  // namespace simhost
