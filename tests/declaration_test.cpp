// The simulated host's declaration reader: what it accepts, what it rejects
// and where, and that every text the plug-ins register reads cleanly.
#include <gtest/gtest.h>

#include <array>

#include "declaration.h"
#include "deliverables.h"
#include "support.h"

using namespace simhost;

namespace {

TEST(Declaration, ReadsParametersByRefArraysAndDefaults) {
    auto m = parseMethod("f(byref error as NSErrorQVX, children() as ABSearchElementQVX, mask as picture=nil) as boolean");
    // An assertion, because the lines below dereference the value, which a failed parse does not
    // give.
    ASSERT_TRUE(m) << describe(m.error, "");
    ASSERT_EQ(m.value->parameters.size(), 3u);
    const auto& p = m.value->parameters;
    EXPECT_TRUE(p[0].byRef);
    EXPECT_EQ(p[0].type, "NSErrorQVX");
    EXPECT_TRUE(p[1].array);
    // The parentheses mark an array and are not kept as part of the name.
    EXPECT_EQ(p[1].name, "children");
    EXPECT_EQ(p[2].defaultValue, "nil");
    EXPECT_EQ(m.value->resultType, "boolean");
    EXPECT_EQ(resultKind(*m.value), Kind::Boolean);

    auto getter = parseMethod("width as double");
    ASSERT_TRUE(getter);
    // A declaration without parentheses reads as a method with no parameters, which is how getters
    // are written.
    EXPECT_TRUE(getter.value->parameters.empty());
    EXPECT_EQ(resultKind(*getter.value), Kind::Double);
    // With no "as" part there is no result, and the kind is Void.
    EXPECT_EQ(resultKind(*parseMethod("Constructor").value), Kind::Void);
}

TEST(Declaration, ReadsConstantValuesInEveryForm) {
    using Form = ConstantDeclaration::Form;
    // Whole numbers, colours and Booleans land in number, fractions in real and strings in string.
    // The unused fields are compared too, so a reader that fills the wrong one fails. For example,
    // &h70 is 7 * 16 = 112 and &o17 is 8 + 7 = 15.
    struct Case {
        const char* text;
        Form form;
        std::int64_t number;
        double real;
        const char* string;
    } cases[] = {
        {"kABSearchOr = 1", Form::Decimal, 1, 0, ""},
        {"kDown = -3", Form::Decimal, -3, 0, ""},
        {"kABNameOrderingMask = &h70", Form::Hexadecimal, 112, 0, ""},
        {"kMask = &HfF", Form::Hexadecimal, 255, 0, ""},
        {"kMode = &o17", Form::Octal, 15, 0, ""},
        {"kBits = &b101", Form::Binary, 5, 0, ""},
        {"kRed = &cFF0000", Form::Colour, 0xFF0000, 0, ""},
        {"kPi = 3.14159", Form::Real, 0, 3.14159, ""},
        {"kSmall = 1e-3", Form::Real, 0, 1e-3, ""},
        {"kOn = True", Form::Boolean, 1, 0, ""},
        {"kOff = false", Form::Boolean, 0, 0, ""},
        {"kABWorkLabel = \"_$!<Work>!$_\"", Form::String, 0, 0, "_$!<Work>!$_"},
        {"kName = \"say \"\"hi\"\"\"", Form::String, 0, 0, "say \"hi\""},
        {"kEmpty = \"\"", Form::String, 0, 0, ""},
        {"kTight=1", Form::Decimal, 1, 0, ""},
    };
    for (const Case& c : cases) {
        auto k = parseConstant(c.text);
        EXPECT_TRUE(k) << c.text << ": " << describe(k.error, c.text);
        // Goes on with the next text, since there is no value to compare.
        if (!k) continue;
        EXPECT_EQ(k.value->form, c.form) << c.text;
        EXPECT_EQ(k.value->number, c.number) << c.text;
        EXPECT_DOUBLE_EQ(k.value->real, c.real) << c.text;
        EXPECT_EQ(k.value->text, c.string) << c.text;
    }
}

// REALbasic reads keywords and types in any case and blanks anywhere between
// tokens; only this project's own style says otherwise, as a note.
TEST(Declaration, AcceptsRealBasicSpellingsNotingHouseStyle) {
    // House style lowers the case of keywords but keeps that of names and types: "x As Integer"
    // becomes "x as Integer". Blanks around a parameter's "=" go, while text inside quotes, such
    // as "a, b", is left alone.
    struct Case {
        const char* text;
        const char* houseStyle;  // null: already in house style
    } cases[] = {
        {"f(byref error as NSErrorQVX, children() as ABSearchElementQVX, mask as picture=nil) as boolean", nullptr},
        {"Draw(x As Integer)", "Draw(x as Integer)"},
        {"Save(ByRef e As NSErrorQVX) As Boolean", "Save(byref e as NSErrorQVX) as Boolean"},
        {"f(ByVal a As Integer, Optional b As Double = 1.5)", "f(byval a as Integer, optional b as Double=1.5)"},
        {"Sum(ParamArray values As Integer) As Integer", "Sum(paramarray values as Integer) as Integer"},
        {"Value(index as integer, Assigns v as string)", "Value(index as integer, assigns v as string)"},
        {"f(a as integer,b as double)", "f(a as integer, b as double)"},
        {"  code  as  integer ", "code as integer"},
        {"f(s as string = \"a, b\")", "f(s as string=\"a, b\")"},
        {"f(list( ) as Module.Item)", "f(list() as Module.Item)"},
    };
    for (const Case& c : cases) {
        auto m = parseMethod(c.text);
        EXPECT_TRUE(m) << c.text << ": " << describe(m.error, c.text);
        if (!m) continue;
        // The conversion makes this a comparison of strings; a null houseStyle takes the other
        // branch, where no note may be given.
        if (c.houseStyle) EXPECT_EQ(m.houseStyle, std::string(c.houseStyle)) << c.text;
        else EXPECT_FALSE(m.houseStyle) << c.text << ": " << *m.houseStyle;
    }
    // The parameters are copied, because the parse result they come from is gone at the end of
    // this statement.
    auto p = parseMethod("f(ByRef a As Integer, ParamArray b As String)").value->parameters;
    EXPECT_TRUE(p[0].byRef);
    // ParamArray implies an array even though the text has no parentheses after the name.
    EXPECT_TRUE(p[1].paramArray && p[1].array);
    // A constant wants blanks around "=", the opposite of a parameter's default.
    EXPECT_EQ(parseConstant("kTight=1").houseStyle, "kTight = 1");
    EXPECT_FALSE(parseConstant("kPi = 3.14159").houseStyle);
}

TEST(Declaration, RejectsMalformedTextsSayingWhereAndWhat) {
    enum Reader { Method, Event, Constant };
    struct Case {
        Reader reader;
        const char* text;
        // Counted from 0, and equal to the text's length when something is missing at the end:
        // "code as" fails at 7. The column points to where reading stopped, so in "f(byref as
        // integer)" the word "as" is taken for the name and the error is at 11. In the 20-digit
        // number it is the 19th digit, at 5 + 18 = 23, that no longer fits 64 bits.
        std::size_t column;
        // Part of the message is enough to match, so its wording around this may change.
        const char* says;
    } cases[] = {
        {Method, "", 0, "expected a name"},
        {Method, "1st as integer", 0, "expected a name"},
        {Method, "code as", 7, "expected a result type"},
        {Method, "code integer", 5, "unexpected text"},
        {Method, "f(a as integer, )", 16, "expected a parameter name"},
        {Method, "f(a integer)", 4, "\"as\" and the parameter's type"},
        {Method, "f(a as integer", 14, "\",\" between parameters or \")\""},
        {Method, "f(mask as picture=)", 18, "expected a default value"},
        {Method, "f(byref as integer)", 11, "\"as\""},
        {Method, "f(byref byval a as integer)", 14, "not both"},
        {Method, "f(a( as integer)", 5, "\")\" after \"(\""},
        {Method, "f() as integer trailing", 15, "unexpected text"},
        {Event, "Changed(x as boolean) as", 24, "expected a result type"},
        {Constant, "kA 1", 3, "\"=\""},
        {Constant, "kA = ", 5, "expected a value"},
        {Constant, "kA = &h", 7, "hexadecimal digits"},
        {Constant, "kA = &hZZ", 7, "hexadecimal digits"},
        {Constant, "kA = &o9", 7, "octal digits"},
        {Constant, "kA = &cFF00", 11, "six hexadecimal digits"},
        {Constant, "kA = &x1", 6, "h, o, b or c"},
        {Constant, "kA = \"open", 10, "unterminated string"},
        {Constant, "kA = \"a\"\"", 9, "unterminated string"},
        {Constant, "kA = 12x", 7, "unexpected text after the value"},
        {Constant, "kA = .", 5, "expected a value"},
        {Constant, "kA = 1e999", 10, "too large"},
        {Constant, "kA = 99999999999999999999", 23, "too large"},
    };
    for (const Case& c : cases) {
        // Declared outside the branches so that the checks below serve all three readers.
        ParseError error;
        bool accepted = false;
        if (c.reader == Method) {
            auto r = parseMethod(c.text);
            accepted = bool(r);
            error = r.error;
        } else if (c.reader == Event) {
            auto r = parseEvent(c.text);
            accepted = bool(r);
            error = r.error;
        } else {
            auto r = parseConstant(c.text);
            accepted = bool(r);
            error = r.error;
        }
        EXPECT_FALSE(accepted) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text << "\n" << describe(error, c.text);
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << "\n" << describe(error, c.text);
    }
}

class EveryPlugin : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryPlugin, RegistersOnlyTextsTheHostCanRead) {
    // The two versions cover both layouts: shared methods inside their class, and the three-word
    // lists with shared methods as globals, whose declarations are put together at run time.
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(version);
        auto s = startPlugin(GetParam(), hostVersion(version));
        // Without a class the loops below would have nothing to check and the test would pass.
        EXPECT_FALSE(s.host->classes().empty());
        // The reader is a generic parameter because methods, events and constants each have their
        // own. A null text is reported and then left, as it cannot be dereferenced.
        auto check = [](auto parsed, const std::optional<std::string>& text, const std::string& where) {
            EXPECT_TRUE(text) << where;
            if (!text) return;
            // The text is parsed a second time for the message when the check fails.
            EXPECT_TRUE(parsed(*text)) << where << ": " << describe(parsed(*text).error, *text);
        };
        for (const RecordedClass& c : s.host->classes()) {
            EXPECT_TRUE(c.problems.empty()) << *c.name;
            for (const auto& m : c.methods) check(parseMethod, m.declaration, *c.name);
            for (const auto& m : c.sharedMethods) check(parseMethod, m.declaration, *c.name);
            for (const auto& e : c.events) check(parseEvent, e.declaration, *c.name);
            for (const auto& k : c.constants) check(parseConstant, k.declaration, *c.name);
        }
        // These records stand outside any class, so a failure is labelled "global" and the text
        // itself tells which one it is.
        for (const auto& g : s.host->globals()) check(parseMethod, g.declaration, "global");
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, EveryPlugin, ::testing::ValuesIn(kDeliverables));

}  // namespace
