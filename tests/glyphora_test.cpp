// Glyphora as a host sees it: NSAttributedStringQVX on every kind of host.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

using namespace simhost;

namespace {

// Every host gets what a modern host gets (which the golden listing pins),
// in the layout its version calls for.
class GlyphoraOnEveryHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(GlyphoraOnEveryHost, GetsWhatAModernHostGetsInItsLayout) {
    auto modern = startPlugin("Glyphora");
    auto s = startPlugin("Glyphora", GetParam().profile);
    ASSERT_FALSE(modern.host->classes().empty());
    std::vector<Entry> calls = {Entry::RegisterPluginVersion};
    calls.resize(1 + modern.host->classes().size(), Entry::PluginRegisterClass);
    EXPECT_EQ(s.host->calls({Entry::REALGetRBVersion}), calls);
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0) << "no shared methods, so no globals";
    expectClassesAsAModernHostReceived(*s.host, *modern.host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hosts, GlyphoraOnEveryHost, ::testing::ValuesIn(kHostCases), hostCaseName);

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

}  // namespace
