// Glyphora as a host sees it: NSAttributedStringQVX on every kind of host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support.h"

using namespace simhost;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> declarationsOf(const RecordedClass& c) {
    std::vector<std::string> out;
    for (const RecordedMethod& m : c.methods) out.push_back(m.declaration.value_or("(null)"));
    return out;
}

}  // namespace

// Every host gets the methods a modern host gets (which the golden listing
// pins), in the layout its version calls for.
TEST(Glyphora, HostSeesOneClassWithItsMethods) {
    auto modern = startPlugin("Glyphora");
    ASSERT_EQ(modern.host->classes().size(), 1u);
    const std::vector<std::string> declarations = declarationsOf(modern.host->classes()[0]);
    ASSERT_FALSE(declarations.empty());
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
        EXPECT_EQ(static_cast<std::size_t>(r.methodCount), declarations.size());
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

        EXPECT_EQ(declarationsOf(c), declarations);
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            const RecordedMethod& m = c.methods[i];
            EXPECT_NE(m.function, 0u) << i + 1;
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
    EXPECT_EQ(routines.size(), 2u + s.host->classes().at(0).methods.size()) << "a constructor, a destructor, methods";
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
}

TEST(Glyphora, ComparedWithItselfIsStillNotEqual) {
    auto s = startPlugin("Glyphora");
    const RecordedClass& c = s.host->classes().at(0);
    Instance text(4);
    const std::uint32_t self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text.object()));
    for (const RecordedMethod& init : c.methods) callMethod(init, text, self, 1.0);
    Call equal = callMethod(declared(c, "isEqualToAttributedString(other as NSAttributedStringQVX) as Boolean"), text, self);
    EXPECT_EQ(equal.value.kind, Kind::Boolean);
    EXPECT_FALSE(equal.value.boolean);
    EXPECT_TRUE(text.untouched());
}
