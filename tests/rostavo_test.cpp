// Rostavo end to end, as a host sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "listing.h"
#include "support.h"
#include "tracing.h"

using namespace simhost;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

namespace {

// The interface as a host of this profile lists it, from what a modern
// host received (which the golden listing pins): in legacy method lists
// each method arrives as a three-word record, without flags.
std::string expectedFor(const Profile& profile, bool legacy, const Host& modern) {
    std::istringstream in(listing(modern, {.log = false}));
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << "host: " << profile.describe() << '\n';
    while (std::getline(in, line)) {
        if (legacy && line.starts_with("  method ")) {
            std::size_t flags = line.find(" | flags ");
            line.replace(flags, line.find(" | function") - flags, " | legacy");
        }
        out << line << '\n';
    }
    return out.str();
}

// What every host must see, whatever it offers beyond the entries it needs.
void expectAsAModernHost(const Profile& profile, bool legacy) {
    auto modern = startPlugin("Rostavo");
    auto s = startPlugin("Rostavo", profile);
    EXPECT_EQ(listing(*s.host, {.log = false}), expectedFor(profile, legacy, *modern.host));
    EXPECT_EQ(s.host->callCount(Entry::PluginRegisterClass), static_cast<int>(modern.host->classes().size()));
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0) << "no global methods";
    EXPECT_EQ(s.host->lookupCount(Entry::REALUnlockObject), 0) << "start-up releases nothing";
}

const RecordedMethod& methodOf(const Host& host, std::string_view cls, std::string_view declaration) {
    return declared(classNamed(host, cls), declaration);
}

constexpr const char* kSave = "save(byref error as NSErrorQVX) as boolean";

class RostavoOnEveryHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(RostavoOnEveryHost, SeesWhatAModernHostSees) { expectAsAModernHost(GetParam().profile, GetParam().legacy); }

INSTANTIATE_TEST_SUITE_P(Hosts, RostavoOnEveryHost, ::testing::ValuesIn(kHostCases), hostCaseName);

TEST(Rostavo, AHostWithoutTheReleaseEntrySeesTheSame) {
    expectAsAModernHost(hostWithout({Entry::REALUnlockObject}), false);
}

TEST(Rostavo, ClassesTheHostCouldNotTakeDoNotStopTheOthers) {
    Profile lateClassEntry;
    lateClassEntry.offeredFromLookup[Entry::PluginRegisterClass] = 4;
    auto modern = startPlugin("Rostavo");
    const std::vector<std::string> order = classNames(*modern.host);
    ASSERT_GT(order.size(), 3u);
    auto s = startPlugin("Rostavo", lateClassEntry);
    EXPECT_THAT(classNames(*s.host), ElementsAreArray(order.begin() + 3, order.end()));
}

TEST(Rostavo, RecordsHoldNothingButTheirEntries) {
    auto s = startPlugin("Rostavo");
    ASSERT_FALSE(s.host->classes().empty());
    for (const RecordedClass& c : s.host->classes()) {
        SCOPED_TRACE(*c.name);
        EXPECT_TRUE(c.problems.empty());
        // An array address is null exactly when its count is 0.
        for (const RecordArray& a : arraysOf(c.record)) EXPECT_EQ(a.address == nullptr, a.count == 0) << a.what;
        expectNoReserved(reservedWords(c.record), "class");
        for (const RecordedProperty& p : c.properties) {
            EXPECT_EQ(p.accessorParameter, 0u);
            expectNoReserved(reservedWords(p.record), *p.name);
        }
        for (const RecordedEvent& e : c.events) expectNoReserved(reservedWords(e.record), *e.declaration);
        for (const RecordedConstant& k : c.constants) expectNoReserved(reservedWords(k.record), *k.declaration);
    }
}

TEST(Rostavo, FourRoutinesServeTwoEntriesAndNoOtherIsShared) {
    auto s = startPlugin("Rostavo");
    std::map<Address, std::vector<std::string>> places;
    for (const RecordedClass& c : s.host->classes()) {
        const std::string cls = *c.name + " ";
        places[c.constructor()].push_back(cls + "constructor");
        places[c.destructor()].push_back(cls + "destructor");
        for (const RecordedProperty& p : c.properties) {
            places[p.getter].push_back(cls + *p.name + " getter");
            places[p.setter].push_back(cls + *p.name + " setter");
        }
        for (const RecordedMethod& m : c.methods) {
            places[m.function].push_back(cls + *m.declaration);
            places[m.setter].push_back(cls + *m.declaration + " setter");
        }
    }
    places.erase(0);
    places.erase(static_cast<Address>(StandardAccessor));
    std::vector<std::vector<std::string>> shared;
    for (auto& [address, where] : places)
        if (where.size() > 1) shared.push_back(where);
    const std::string search = "(PropertyName as string, Label as string, Key as string, value as variant, "
                               "comparison as integer) as ABSearchElementQVX";
    const std::string conjunction =
        "searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX";
    using V = std::vector<std::string>;
    EXPECT_THAT(shared, UnorderedElementsAre(
                            V{"ABSearchElementQVX " + conjunction, "ABAddressBookQVX " + conjunction},
                            V{"ABPersonQVX imageData as String setter",
                              "ABPersonQVX setImageData(data as String) as boolean"},
                            V{"ABGroupQVX searchElementForProperty" + search,
                              "ABAddressBookQVX searchElementForGroupProperty" + search},
                            V{"ABPersonQVX searchElementForProperty" + search,
                              "ABAddressBookQVX searchElementForPersonProperty" + search}));
}

TEST(Rostavo, MembersGiveTheirZeroValuesWithoutCallingTheHost) {
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(version);
        auto s = startPlugin("Rostavo", hostVersion(version));
        EXPECT_FALSE(s.host->classes().empty());
        s.host->clearLog();
        // A subclass instance carries its superclass's data.
        for (const RecordedClass& c : s.host->classes()) expectInert(c, c.dataSize() ? c.dataSize() : 4);
        EXPECT_TRUE(s.host->log().empty()) << listing(*s.host);
    }
}

TEST(Rostavo, SaveWithAnErrorReferenceEmptiesTheVariable) {
    const auto object = reinterpret_cast<REALobject>(std::uintptr_t{0x5EED0});
    struct Case {
        const char* name;
        Profile profile;
        REALobject held;
        int releases;
    } cases[] = {
        {"an object", {}, object, 1},
        {"nil", {}, nullptr, 0},
        {"an object, host without REALUnlockObject", hostWithout({Entry::REALUnlockObject}), object, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = startPlugin("Rostavo", k.profile);
        Address save = methodOf(*s.host, "ABAddressBookQVX", kSave).function;
        Instance book(8);
        REALobject variable = k.held;
        std::uint32_t address[] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&variable))};
        for (int call = 0; call < 2; ++call) {
            Call result = callRoutine(save, Kind::Boolean, book.object(), address);
            EXPECT_TRUE(result.returned());
            EXPECT_FALSE(result.value.boolean);
            EXPECT_EQ(variable, nullptr);
        }
        // The second call finds nil and leaves the host alone.
        EXPECT_EQ(s.host->callCount(Entry::REALUnlockObject), k.releases);
        EXPECT_EQ(s.host->released(),
                  std::vector<Address>(k.releases, static_cast<Address>(reinterpret_cast<std::uintptr_t>(object))));
        EXPECT_TRUE(book.untouched());
    }
    // A null address is no variable: nothing to read, nothing to release.
    auto s = startPlugin("Rostavo");
    std::uint32_t null[] = {0};
    Instance book(8);
    EXPECT_FALSE(callRoutine(methodOf(*s.host, "ABAddressBookQVX", kSave).function, Kind::Boolean, book.object(),
                             null).value.boolean);
    EXPECT_EQ(s.host->lookupCount(Entry::REALUnlockObject), 0);
}

// The one name asked for after start-up, as text against the protocol's
// spelling (the start-up names are pinned in the core's tests).
TEST(Rostavo, SaveAsksForTheReleaseEntryByItsProtocolName) {
    auto library = loadPlugin("Rostavo");
    ASSERT_TRUE(library);
    Host host;
    library->entry()(&recordingResolver);
    gNamesAsked.clear();
    REALobject variable = reinterpret_cast<REALobject>(std::uintptr_t{0x5EED0});
    std::uint32_t address[] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&variable))};
    Instance book(8);
    callRoutine(methodOf(host, "ABAddressBookQVX", kSave).function, Kind::Boolean, book.object(), address);
    EXPECT_THAT(gNamesAsked, ::testing::ElementsAre("REALUnlockObject"));
    EXPECT_EQ(host.released().size(), 1u);
}

// The one entry point used after start-up: a save that finds no release
// entry still empties the variable, and the next one asks again.
TEST(Rostavo, LateUnlockEntryIsUsedFromThenOn) {
    Profile p;
    p.offeredFromLookup[Entry::REALUnlockObject] = 2;
    auto s = startPlugin("Rostavo", p);
    Address save = methodOf(*s.host, "ABAddressBookQVX", kSave).function;
    ASSERT_NE(save, 0u);
    Instance instance(8);
    for (std::uintptr_t held : {0x1000u, 0x2000u, 0x3000u}) {
        auto variable = reinterpret_cast<REALobject>(held);
        std::uint32_t words[] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&variable))};
        EXPECT_FALSE(callRoutine(save, Kind::Boolean, instance.object(), words).value.boolean);
        EXPECT_EQ(variable, nullptr);
    }
    EXPECT_EQ(s.host->released(), (std::vector<Address>{0x2000, 0x3000}));
    EXPECT_EQ(s.host->lookupCount(Entry::REALUnlockObject), 2);
}

// --- the tracing twin ---

TEST(Rostavo, TracingTwinSaveSaysWhatTheErrorVariableHeld) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0BADF00D, "; the variable held an object, now released and nil"},
        {0, "; the variable held nil"},
    };
    for (auto [held, report] : cases) {
        Traced t = startTraced("Rostavo");
        t.forget();
        Instance book(8);
        std::uint32_t slot = held;
        std::uint32_t address[] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&slot))};
        callRoutine(t.method("ABAddressBookQVX", kSave).function, Kind::Boolean, book.object(), address);
        EXPECT_EQ(slot, 0u);
        EXPECT_THAT(t.reports(),
                    ::testing::ElementsAre(std::string("Rostavo: ABAddressBookQVX ") + kSave + " gave false" + report));
    }
}

TEST(Rostavo, TracingTwinSharedRoutineNamesEveryEntryHoldingIt) {
    Traced t = startTraced("Rostavo");
    t.forget();
    const std::string conjunction =
        "searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX";
    Instance element(4);
    callMethod(t.method("ABSearchElementQVX", conjunction), element);
    // Registration order: the search element first, the address book last.
    EXPECT_THAT(t.reports(), ::testing::ElementsAre("Rostavo: ABSearchElementQVX " + conjunction +
                                                    " and ABAddressBookQVX " + conjunction + " gave nil"));
}

}  // namespace
