// A recursive-descent reader for declarations as REALbasic reads them:
// keywords and type names in any letter case, blanks anywhere between
// tokens. This project's own stricter style is checked separately, by
// comparing a text with its house-style rendering.
#include "declaration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace simhost {
namespace {

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool blank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    const ParseError& error() const { return error_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool fail(std::string message) {
        if (!failed_) error_ = {pos_, std::move(message)};
        failed_ = true;
        return false;
    }

    void blanks() {
        while (blank(peek())) ++pos_;
    }

    bool accept(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // A keyword in any letter case, as a whole word.
    bool keyword(std::string_view word) {
        if (text_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower(text_[pos_ + i]) != word[i]) return false;
        std::size_t end = pos_ + word.size();
        if (end < text_.size() && identifierChar(text_[end])) return false;
        pos_ = end;
        return true;
    }

    bool identifier(std::string& out, std::string_view what) {
        if (!identifierStart(peek())) return fail("expected " + std::string(what));
        std::size_t start = pos_;
        while (identifierChar(peek())) ++pos_;
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    // A type may name a class inside a module: "Module.Class".
    bool typeName(std::string& out, std::string_view what) {
        if (!identifier(out, what)) return false;
        while (peek() == '.' && pos_ + 1 < text_.size() && identifierStart(text_[pos_ + 1])) {
            std::string part;
            ++pos_;
            identifier(part, what);
            out += "." + part;
        }
        return true;
    }

    // A string literal from its opening quote; "" inside stands for one quote.
    bool string(std::string& out) {
        accept('"');
        for (;;) {
            if (atEnd()) return fail("unterminated string value");
            char c = text_[pos_++];
            if (c != '"') {
                out += c;
            } else if (peek() == '"') {
                out += '"';
                ++pos_;
            } else {
                return true;
            }
        }
    }

    // A default value: a string literal, or what runs to the next "," or ")".
    bool defaultValue(std::string& out) {
        std::size_t start = pos_;
        if (peek() == '"') {
            std::string ignored;
            if (!string(ignored)) return false;
        } else {
            while (!atEnd() && peek() != ',' && peek() != ')') ++pos_;
            while (pos_ > start && blank(text_[pos_ - 1])) --pos_;
        }
        if (pos_ == start) return fail("expected a default value after \"=\"");
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool parameter(Parameter& p) {
        blanks();
        for (;;) {
            bool* flag = keyword("byref")        ? &p.byRef
                         : keyword("byval")      ? &p.byVal
                         : keyword("optional")   ? &p.optional
                         : keyword("paramarray") ? &p.paramArray
                         : keyword("assigns")    ? &p.assigns
                                                 : nullptr;
            if (!flag) break;
            *flag = true;
            blanks();
        }
        if (p.byRef && p.byVal) return fail("a parameter is byref or byval, not both");
        if (!identifier(p.name, "a parameter name")) return false;
        blanks();
        if (accept('(')) {
            blanks();
            if (!accept(')')) return fail("expected \")\" after \"(\" in an array parameter");
            p.array = true;
            blanks();
        }
        p.array = p.array || p.paramArray;
        if (!keyword("as")) return fail("expected \"as\" and the parameter's type");
        blanks();
        if (!typeName(p.type, "a parameter type")) return false;
        blanks();
        if (accept('=')) {
            blanks();
            std::string value;
            if (!defaultValue(value)) return false;
            p.defaultValue = value;
            blanks();
        }
        return true;
    }

    bool parameterList(MethodDeclaration& m) {
        if (!accept('(')) return true;
        m.parenthesised = true;
        blanks();
        if (accept(')')) return true;
        for (;;) {
            Parameter p;
            if (!parameter(p)) return false;
            m.parameters.push_back(std::move(p));
            if (accept(')')) return true;
            if (!accept(',')) return fail("expected \",\" between parameters or \")\"");
        }
    }

    bool method(MethodDeclaration& m) {
        blanks();
        if (!identifier(m.name, "a name")) return false;
        blanks();
        if (!parameterList(m)) return false;
        blanks();
        if (keyword("as")) {
            blanks();
            std::string type;
            if (!typeName(type, "a result type")) return false;
            m.resultType = type;
            blanks();
        }
        return atEnd() || fail("unexpected text after the declaration");
    }

    // Digits of a base, accumulated without overflow.
    bool digits(int base, std::int64_t& value, std::string_view what) {
        std::size_t start = pos_;
        value = 0;
        for (; !atEnd(); ++pos_) {
            char ch = lower(peek());
            int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                        : ch >= 'a' && ch <= 'f'                     ? ch - 'a' + 10
                                                                     : -1;
            if (digit < 0 || digit >= base) break;
            if (value > (INT64_MAX - digit) / base) return fail("the value is too large");
            value = value * base + digit;
        }
        return pos_ != start || fail("expected " + std::string(what));
    }

    bool number(ConstantDeclaration& c) {
        using Form = ConstantDeclaration::Form;
        if (accept('&')) {
            struct Prefix {
                char letter;
                int base;
                Form form;
                const char* what;
            };
            for (Prefix x : {Prefix{'h', 16, Form::Hexadecimal, "hexadecimal digits after \"&h\""},
                             {'o', 8, Form::Octal, "octal digits after \"&o\""},
                             {'b', 2, Form::Binary, "binary digits after \"&b\""},
                             {'c', 16, Form::Colour, "six hexadecimal digits after \"&c\""}}) {
                if (lower(peek()) != x.letter) continue;
                ++pos_;
                std::size_t start = pos_;
                if (!digits(x.base, c.number, x.what)) return false;
                std::size_t n = pos_ - start;
                if (x.form == Form::Colour && n != 6 && n != 8) return fail(std::string("expected ") + x.what);
                c.form = x.form;
                return true;
            }
            return fail("expected h, o, b or c after \"&\"");
        }
        for (auto [word, value] : {std::pair{"true", 1}, {"false", 0}}) {
            if (!keyword(word)) continue;
            c.form = Form::Boolean;
            c.number = value;
            return true;
        }
        std::size_t start = pos_;
        bool negative = accept('-');
        if (!negative) accept('+');
        std::size_t digitsStart = pos_;
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        bool real = false;
        if (peek() == '.') {
            real = true;
            ++pos_;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        }
        if (pos_ == digitsStart || (real && pos_ == digitsStart + 1)) {
            pos_ = digitsStart;
            return fail("expected a value");
        }
        if (lower(peek()) == 'e') {
            std::size_t e = pos_++;
            if (peek() == '-' || peek() == '+') ++pos_;
            std::size_t exponent = pos_;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            if (pos_ == exponent) {
                pos_ = e;  // "12e" ends the number before the "e"
            } else {
                real = true;
            }
        }
        if (real) {
            c.form = Form::Real;
            c.real = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
            return std::isfinite(c.real) || fail("the value is too large");
        }
        pos_ = digitsStart;
        if (!digits(10, c.number, "a value")) return false;
        c.form = Form::Decimal;
        if (negative) c.number = -c.number;
        return true;
    }

    bool constant(ConstantDeclaration& c) {
        blanks();
        if (!identifier(c.name, "a constant name")) return false;
        blanks();
        if (!accept('=')) return fail("expected \"=\" after the constant name");
        blanks();
        std::size_t start = pos_;
        if (peek() == '"') {
            if (!string(c.text)) return false;
            c.form = ConstantDeclaration::Form::String;
        } else if (!number(c)) {
            return false;
        }
        c.written = std::string(text_.substr(start, pos_ - start));
        blanks();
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
    if (!step(reader, value)) return {std::nullopt, reader.error(), std::nullopt};
    std::string style = houseStyle(value);
    std::optional<std::string> note;
    if (style != text) note = style;
    return {std::move(value), {}, std::move(note)};
}

}  // namespace

bool isIdentifier(std::string_view text) {
    if (text.empty() || !identifierStart(text.front())) return false;
    for (char c : text)
        if (!identifierChar(c)) return false;
    return true;
}

Parsed<MethodDeclaration> parseMethod(std::string_view text) {
    return run<MethodDeclaration>(text, [](Reader& r, MethodDeclaration& m) { return r.method(m); });
}

// Events are read as methods: REALbasic events may declare a result
// ("CancelClose() as Boolean"), which the host gets from the program's handler.
Parsed<MethodDeclaration> parseEvent(std::string_view text) { return parseMethod(text); }

Parsed<ConstantDeclaration> parseConstant(std::string_view text) {
    return run<ConstantDeclaration>(text, [](Reader& r, ConstantDeclaration& c) { return r.constant(c); });
}

std::string houseStyle(const MethodDeclaration& m) {
    std::string out = m.name;
    if (m.parenthesised) {
        out += "(";
        for (std::size_t i = 0; i < m.parameters.size(); ++i) {
            const Parameter& p = m.parameters[i];
            if (i) out += ", ";
            for (auto [set, word] : {std::pair{p.optional, "optional "}, {p.byRef, "byref "}, {p.byVal, "byval "},
                                     {p.paramArray, "paramarray "}, {p.assigns, "assigns "}})
                if (set) out += word;
            out += p.name + (p.array && !p.paramArray ? "()" : "") + " as " + p.type;
            if (p.defaultValue) out += "=" + *p.defaultValue;
        }
        out += ")";
    }
    if (m.resultType) out += " as " + *m.resultType;
    return out;
}

std::string houseStyle(const ConstantDeclaration& c) { return c.name + " = " + c.written; }

std::string describe(const ParseError& error, std::string_view text) {
    return "column " + std::to_string(error.column + 1) + ": " + error.message + "\n  " + std::string(text) +
           "\n  " + std::string(error.column, ' ') + "^";
}

std::string lowered(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string signature(const MethodDeclaration& m) {
    std::string key = lowered(m.name) + "(";
    for (const Parameter& p : m.parameters) key += lowered(p.type) + (p.array ? "()," : ",");
    return key + ")";
}

Kind kindOfType(std::string_view type) { return decl::typeKind(type); }

Kind resultKind(const MethodDeclaration& method) {
    return method.resultType ? kindOfType(*method.resultType) : Kind::Void;
}

std::uint32_t storageSize(std::string_view type) {
    for (const decl::TypeWord& w : decl::kTypeWords)
        if (decl::sameWord(type, w.name)) return w.size;
    return decl::kReferenceSize;
}

std::vector<PlacementProblem> placementProblems(const std::vector<Field>& fields, std::uint32_t dataSize) {
    auto bytes = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    auto where = [&](const Field& f) {
        return std::string(f.name) + " (offset " + std::to_string(f.offset) + ", " + bytes(storageSize(f.type)) + ")";
    };
    auto end = [](const Field& f) { return std::uint64_t(f.offset) + storageSize(f.type); };
    std::vector<PlacementProblem> out;
    std::vector<std::size_t> order(fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return fields[a].offset < fields[b].offset; });
    // Sorted by offset, a field overlaps another exactly when it starts
    // before the furthest end so far.
    std::optional<std::size_t> furthest;
    for (std::size_t i : order) {
        const Field& f = fields[i];
        if (end(f) > dataSize)
            out.push_back(
                {i, "standard property " + where(f) + " lies beyond the instance data (" + bytes(dataSize) + ")"});
        if (furthest && f.offset < end(fields[*furthest]))
            out.push_back({i, "standard property " + where(f) + " overlaps " + where(fields[*furthest])});
        if (!furthest || end(f) > end(fields[*furthest])) furthest = i;
    }
    return out;
}

}  // namespace simhost
