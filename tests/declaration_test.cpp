// The simulated host's declaration reader: what it accepts, what it rejects
// and where, and that every text the plug-ins register reads cleanly.
#include <gtest/gtest.h>

#include "declaration.h"
#include "support.h"

using namespace simhost;

TEST(Declaration, ReadsParametersByRefArraysAndDefaults) {
    auto m = parseMethod("f(byref error as NSErrorQVX, children() as ABSearchElementQVX, mask as picture=nil) as boolean");
    ASSERT_TRUE(m) << describe(m.error, "");
    ASSERT_EQ(m.value->parameters.size(), 3u);
    const auto& p = m.value->parameters;
    EXPECT_TRUE(p[0].byRef);
    EXPECT_EQ(p[0].type, "NSErrorQVX");
    EXPECT_TRUE(p[1].array);
    EXPECT_EQ(p[1].name, "children");
    EXPECT_EQ(p[2].defaultValue, "nil");
    EXPECT_EQ(m.value->resultType, "boolean");
    EXPECT_EQ(resultKind(*m.value), Kind::Boolean);

    auto getter = parseMethod("width as double");
    ASSERT_TRUE(getter);
    EXPECT_TRUE(getter.value->parameters.empty());
    EXPECT_EQ(resultKind(*getter.value), Kind::Double);
    EXPECT_EQ(resultKind(*parseMethod("Constructor").value), Kind::Void);
}

TEST(Declaration, ReadsConstantValues) {
    struct Case {
        const char* text;
        ConstantDeclaration::Form form;
        std::int64_t number;
        const char* string;
    } cases[] = {
        {"kABSearchOr = 1", ConstantDeclaration::Form::Decimal, 1, ""},
        {"kABNameOrderingMask = &h70", ConstantDeclaration::Form::Hexadecimal, 112, ""},
        {"kABWorkLabel = \"_$!<Work>!$_\"", ConstantDeclaration::Form::String, 0, "_$!<Work>!$_"},
        {"kEmpty = \"\"", ConstantDeclaration::Form::String, 0, ""},
    };
    for (const Case& c : cases) {
        auto k = parseConstant(c.text);
        ASSERT_TRUE(k) << c.text << ": " << describe(k.error, c.text);
        EXPECT_EQ(k.value->form, c.form) << c.text;
        EXPECT_EQ(k.value->number, c.number) << c.text;
        EXPECT_EQ(k.value->text, c.string) << c.text;
    }
}

TEST(Declaration, RejectsMalformedTextsSayingWhereAndWhat) {
    enum Reader { Method, Event, Constant };
    struct Case {
        Reader reader;
        const char* text;
        std::size_t column;
        const char* says;
    } cases[] = {
        {Method, "", 0, "expected a name"},
        {Method, "1st as integer", 0, "expected a name"},
        {Method, "code as", 4, "unexpected text"},
        {Method, "code as ", 8, "expected a result type"},
        {Method, "code  as integer", 4, "unexpected text"},
        {Method, "f(a as integer,b as double)", 14, "\", \" between parameters"},
        {Method, "f(a as integer, )", 16, "expected a parameter name"},
        {Method, "f(a integer)", 3, "\" as \" and the parameter's type"},
        {Method, "f(a as integer", 14, "\", \" between parameters or \")\""},
        {Method, "f(mask as picture = nil)", 17, "\", \" between parameters"},
        {Method, "f(mask as picture=)", 18, "expected a default value"},
        {Method, "f(byref as integer)", 10, "\" as \""},
        {Method, "f() as integer trailing", 14, "unexpected text"},
        {Event, "Changed(x as boolean) as integer", 21, "events have no result"},
        {Constant, "kA=1", 2, "\" = \""},
        {Constant, "kA = ", 5, "expected a value"},
        {Constant, "kA = &h", 7, "hexadecimal digits"},
        {Constant, "kA = &hZZ", 7, "hexadecimal digits"},
        {Constant, "kA = \"open", 10, "unterminated string"},
        {Constant, "kA = 12x", 7, "unexpected text after the value"},
        {Constant, "kA = 99999999999999999999", 23, "too large"},
    };
    for (const Case& c : cases) {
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
    for (double version : {2020.0, 5.8}) {
        auto s = startPlugin(GetParam(), hostVersion(version));
        ASSERT_TRUE(s.library);
        ASSERT_FALSE(s.host->classes().empty());
        auto check = [](auto parsed, const std::optional<std::string>& text, const std::string& where) {
            ASSERT_TRUE(text) << where;
            EXPECT_TRUE(parsed(*text)) << where << ": " << describe(parsed(*text).error, *text);
        };
        for (const RecordedClass& c : s.host->classes()) {
            EXPECT_TRUE(c.problems.empty()) << *c.name;
            for (const auto& m : c.methods) check(parseMethod, m.declaration, *c.name);
            for (const auto& m : c.sharedMethods) check(parseMethod, m.declaration, *c.name);
            for (const auto& e : c.events) check(parseEvent, e.declaration, *c.name);
            for (const auto& k : c.constants) check(parseConstant, k.declaration, *c.name);
        }
        for (const auto& g : s.host->globals()) check(parseMethod, g.declaration, "global");
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, EveryPlugin, ::testing::Values("Faultra", "Lumivex", "Glyphora", "Rostavo"));
