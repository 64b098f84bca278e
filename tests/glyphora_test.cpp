// Glyphora as a host sees it: NSAttributedStringQVX on every kind of host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support.h"

using namespace simhost;
using ::testing::ElementsAre;

namespace {

const char* const kDeclarations[] = {
    "isEqualToAttributedString(other as NSAttributedStringQVX) as Boolean",
    "length as Integer",
    "text as string",
    "rtf as string",
    "htmlString as string",
    "initWithString(text as string) as boolean",
    "initWithAttributedString(text as NSAttributedStringQVX) as boolean",
    "initWithURL(file as folderitem) as boolean",
    "initWithURL(url as string) as boolean",
    "initWithRTF(data as string) as boolean",
    "initWithRTFD(data as string) as boolean",
    "initWithHTML(data as string) as boolean",
    "initWithHTML(data as string, BaseURL as string) as boolean",
    "initWithDocFormat(data as string) as boolean",
    "RTFFromRange(offset as integer, length as integer) as string",
    "RTFDFromRange(offset as integer, length as integer) as string",
    "docFormatFromRange(offset as integer, length as integer) as string",
};

}  // namespace

TEST(Glyphora, HostSeesOneClassWithItsSeventeenMethods) {
    struct Case {
        const char* name;
        Profile profile;
        bool legacy;
    } cases[] = {
        {"2020", hostVersion(2020.0), false},
        {"2006.0399", hostVersion(2006.0399), false},
        {"5.9", hostVersion(5.9), false},
        {"5.8", hostVersion(5.8), true},
        {"no REALGetRBVersion", hostWithout({Entry::REALGetRBVersion}), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = startPlugin("Glyphora", k.profile);
        EXPECT_THAT(s.host->calls({Entry::REALGetRBVersion}),
                    ElementsAre(Entry::RegisterPluginVersion, Entry::PluginRegisterClass));
        EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0) << "no shared methods, so no globals";
        ASSERT_EQ(s.host->classes().size(), 1u);
        const RecordedClass& c = s.host->classes()[0];
        EXPECT_TRUE(c.problems.empty());
        EXPECT_EQ(c.name, "NSAttributedStringQVX");
        const ClassDefinition& r = c.record;
        EXPECT_EQ(r.version, 9);
        EXPECT_EQ(r.dataSize, 4u) << "instance data";
        EXPECT_NE(c.constructor(), 0u);
        EXPECT_NE(c.destructor(), 0u);
        EXPECT_EQ(r.methodCount, 17);
        EXPECT_EQ(r.flags, 4u) << "class flags";
        // No superclass, and no properties ("Handle" included), events,
        // constants or shared methods.
        EXPECT_EQ(r.superName, nullptr);
        for (const RecordArray& a : arraysOf(r)) {
            if (a.address == r.methods) continue;
            EXPECT_EQ(a.address, nullptr) << a.what;
            EXPECT_EQ(a.count, 0) << a.what;
        }
        expectNoReserved(reservedWords(r), "class");
        EXPECT_TRUE(c.properties.empty());

        ASSERT_EQ(c.methods.size(), std::size(kDeclarations));
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            const RecordedMethod& m = c.methods[i];
            EXPECT_EQ(m.declaration, kDeclarations[i]) << i + 1;
            EXPECT_EQ(m.legacy, k.legacy) << i + 1;
            EXPECT_EQ(m.flags, k.legacy ? 0u : 4u) << i + 1;
            EXPECT_EQ(m.setter, 0u) << i + 1;
        }
        expectInert(c, 4);
    }
}

TEST(Glyphora, EveryEntryHasARoutineOfItsOwn) {
    auto s = startPlugin("Glyphora");
    auto routines = routinesOf(*s.host);
    EXPECT_EQ(routines.size(), 2u + 17);
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
}

TEST(Glyphora, ComparedWithItselfIsStillNotEqual) {
    auto s = startPlugin("Glyphora");
    const RecordedClass& c = s.host->classes().at(0);
    Instance text(4);
    const std::uint32_t self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text.object()));
    for (const RecordedMethod& init : c.methods) callMethod(init, text, self, 1.0);
    Call equal = callMethod(c.methods.at(0), text, self);
    EXPECT_EQ(equal.value.kind, Kind::Boolean);
    EXPECT_FALSE(equal.value.boolean);
    EXPECT_TRUE(text.untouched());
}
