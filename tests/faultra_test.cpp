// Faultra end to end, as a host sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

using namespace simhost;
using ::testing::ElementsAre;

TEST(Faultra, RegistersNSErrorQVXFieldByField) {
    auto s = startPlugin("Faultra");
    ASSERT_EQ(s.host->classes().size(), 1u);
    const RecordedClass& c = s.host->classes()[0];
    EXPECT_TRUE(c.problems.empty());
    EXPECT_EQ(c.name, "NSErrorQVX");
    const ClassDefinition& r = c.record;
    EXPECT_EQ(r.version, 9);
    EXPECT_EQ(r.superName, nullptr);
    EXPECT_EQ(r.dataSize, 4u);
    EXPECT_NE(c.constructor(), 0u);
    EXPECT_NE(c.destructor(), 0u);
    EXPECT_NE(r.properties, nullptr);
    EXPECT_EQ(r.propertyCount, 1);
    EXPECT_NE(r.methods, nullptr);
    EXPECT_EQ(r.methodCount, 3);
    EXPECT_EQ(r.flags, 4u);
    EXPECT_EQ(r.events, nullptr);
    EXPECT_EQ(r.eventCount, 0);
    EXPECT_EQ(r.constants, nullptr);
    EXPECT_EQ(r.constantCount, 0);
    EXPECT_EQ(r.sharedMethods, nullptr);
    EXPECT_EQ(r.sharedMethodCount, 0);
    expectNoReserved(reservedWords(r), "class");

    ASSERT_EQ(c.properties.size(), 1u);
    const RecordedProperty& handle = c.properties[0];
    EXPECT_EQ(handle.name, "Handle");
    EXPECT_EQ(handle.type, "Integer");
    EXPECT_EQ(handle.flags, 6u);
    EXPECT_EQ(handle.getter, 0xFFFFFFFFu);
    EXPECT_EQ(handle.setter, 0xFFFFFFFFu);
    EXPECT_EQ(handle.accessorParameter, 0u);
    expectNoReserved(reservedWords(handle.record), "Handle");

    const char* declarations[] = {"domain as string", "code as integer", "localizedDescription as string"};
    ASSERT_EQ(c.methods.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.methods[i].declaration, declarations[i]);
        EXPECT_EQ(c.methods[i].flags, 4u);
        EXPECT_EQ(c.methods[i].setter, 0u);
        EXPECT_FALSE(c.methods[i].legacy);
    }
    auto routines = routinesOf(*s.host);
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
    EXPECT_EQ(routines.size(), 5u);
}

TEST(Faultra, MembersGiveTheirZeroValuesThroughTheirDeclaredTypes) {
    for (double version : {2020.0, 5.8}) {
        auto s = startPlugin("Faultra", hostVersion(version));
        ASSERT_EQ(s.host->classes().size(), 1u);
        expectInert(s.host->classes()[0], 4);
    }
}

TEST(Faultra, HandleIsKeptByTheHost) {
    auto s = startPlugin("Faultra");
    const RecordedClass& c = s.host->classes()[0];
    Instance instance(4);
    callSetter(c.properties[0], instance, 0x12345678);
    for (const auto& m : c.methods) callMethod(m, instance);
    EXPECT_EQ(callGetter(c.properties[0], instance).value.integer, 0x12345678);
    EXPECT_TRUE(instance.untouched());
}

TEST(Faultra, HostWithEveryEntryPoint) {
    auto s = startPlugin("Faultra");
    EXPECT_THAT(s.host->lookups(), ElementsAre(Entry::RegisterPluginVersion, Entry::REALGetRBVersion, Entry::PluginRegisterClass));
    EXPECT_THAT(s.host->calls(), ElementsAre(Entry::RegisterPluginVersion, Entry::REALGetRBVersion, Entry::REALGetRBVersion,
                                   Entry::PluginRegisterClass));
    EXPECT_EQ(s.host->log()[1].argument, 9);
}

TEST(Faultra, HostWithNoEntryPoint) {
    Profile none;
    none.withheld = {std::begin(kEntries), std::end(kEntries)};
    auto s = startPlugin("Faultra", none);
    EXPECT_THAT(s.host->lookups(),
                ElementsAre(Entry::RegisterPluginVersion, Entry::REALGetRBVersion, Entry::PluginRegisterClass, Entry::REALGetRBVersion));
    EXPECT_EQ(s.host->log().size(), 4u) << "nothing but lookups";
}

TEST(Faultra, LegacyRecordsBelow59) {
    struct Case {
        double version;
        bool legacy;
    } cases[] = {{5.8, true}, {5.8999, true}, {5.9, false}, {2006.0399, false}, {2006.04, false}, {NAN, false}};
    for (const Case& k : cases) {
        auto s = startPlugin("Faultra", hostVersion(k.version));
        ASSERT_EQ(s.host->classes().size(), 1u) << k.version;
        const RecordedClass& c = s.host->classes()[0];
        EXPECT_EQ(c.record.methodCount, 3) << k.version;
        ASSERT_EQ(c.methods.size(), 3u);
        for (const RecordedMethod& m : c.methods) {
            EXPECT_EQ(m.legacy, k.legacy) << k.version;
            EXPECT_EQ(m.flags, k.legacy ? 0u : 4u) << k.version;
        }
        EXPECT_EQ(c.methods[1].declaration, "code as integer") << k.version;
        EXPECT_EQ(s.host->globals().size(), 0u) << "no shared methods, no globals";
    }
}

TEST(Faultra, LegacyListMirrorsTheFourWordList) {
    auto modern = startPlugin("Faultra", hostVersion(5.9));
    auto old = startPlugin("Faultra", hostVersion(5.8));
    const auto& m = modern.host->classes().at(0).methods;
    const auto& l = old.host->classes().at(0).methods;
    ASSERT_EQ(m.size(), l.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].function - modern.library->base(), l[i].function - old.library->base()) << i;
        EXPECT_EQ(m[i].setter, l[i].setter) << i;
        EXPECT_EQ(m[i].declaration, l[i].declaration) << i;
        EXPECT_EQ(m[i].declarationAddress - modern.library->base(), l[i].declarationAddress - old.library->base());
    }
}
