// Faultra as a host sees it. What a modern host receives is pinned by the
// golden listings; these hold every other host to it and call its members.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

using namespace simhost;

namespace {

class FaultraOnEveryHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(FaultraOnEveryHost, GetsWhatAModernHostGetsInItsLayout) {
    auto modern = startPlugin("Faultra");
    auto s = startPlugin("Faultra", GetParam().profile);
    ASSERT_FALSE(modern.host->classes().empty());
    expectClassesAsAModernHostReceived(*s.host, *modern.host, GetParam());
    EXPECT_TRUE(s.host->globals().empty()) << "no shared methods, so no globals";
}

INSTANTIATE_TEST_SUITE_P(Hosts, FaultraOnEveryHost, ::testing::ValuesIn(kHostCases), hostCaseName);

TEST(Faultra, EveryEntryHasARoutineOfItsOwn) {
    auto s = startPlugin("Faultra");
    auto routines = routinesOf(*s.host);
    EXPECT_FALSE(routines.empty());
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
}

TEST(Faultra, HandleIsKeptByTheHost) {
    auto s = startPlugin("Faultra");
    std::size_t handles = 0;
    for (const RecordedClass& c : s.host->classes()) {
        for (const RecordedProperty& handle : c.properties) {
            if (handle.name != "Handle") continue;
            SCOPED_TRACE(c.name.value_or("(null)"));
            ++handles;
            Instance instance(c.dataSize());
            callSetter(handle, instance, 0x12345678);
            for (const auto& m : c.methods) callMethod(m, instance);
            EXPECT_EQ(callGetter(handle, instance).value.integer, 0x12345678);
            EXPECT_TRUE(instance.untouched());
        }
    }
    EXPECT_GT(handles, 0u);
}

TEST(Faultra, HostWithNoEntryPointIsOnlyAskedAgain) {
    Profile none;
    none.withheld = {std::begin(kEntries), std::end(kEntries)};
    auto s = startPlugin("Faultra", none);
    // The announcement and the fallback's version read, then each class asks
    // for the registration entry and the version again.
    std::vector<std::optional<Entry>> expected = {Entry::RegisterPluginVersion, Entry::REALGetRBVersion};
    const std::size_t classes = startPlugin("Faultra").host->classes().size();
    for (std::size_t i = 0; i < classes; ++i) {
        expected.push_back(Entry::PluginRegisterClass);
        expected.push_back(Entry::REALGetRBVersion);
    }
    EXPECT_EQ(s.host->lookups(), expected);
    EXPECT_EQ(s.host->log().size(), expected.size()) << "nothing but lookups";
}

TEST(Faultra, LegacyListMirrorsTheFourWordList) {
    auto modern = startPlugin("Faultra", hostVersion(kMethodFlagsFrom));
    for (const HostCase& legacy : kHostCases) {
        if (!legacy.legacy) continue;
        SCOPED_TRACE(legacy.name);
        auto old = startPlugin("Faultra", legacy.profile);
        ASSERT_EQ(modern.host->classes().size(), old.host->classes().size());
        for (std::size_t c = 0; c < modern.host->classes().size(); ++c) {
            const auto& m = modern.host->classes()[c].methods;
            const auto& l = old.host->classes()[c].methods;
            EXPECT_EQ(m.size(), l.size());
            if (m.size() != l.size()) continue;
            for (std::size_t i = 0; i < m.size(); ++i) {
                SCOPED_TRACE(m[i].declaration.value_or("(null)"));
                EXPECT_EQ(m[i].function - modern.library->base(), l[i].function - old.library->base());
                EXPECT_EQ(m[i].setter, l[i].setter);
                EXPECT_EQ(m[i].declaration, l[i].declaration);
                EXPECT_EQ(m[i].declarationAddress - modern.library->base(),
                          l[i].declarationAddress - old.library->base());
            }
        }
    }
}

}  // namespace
