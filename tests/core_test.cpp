// The plug-in core under every kind of host, through a small fixture plug-in
// (Specimen: classes Plain, Sharing with two shared methods, Last).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support.h"

using namespace simhost;
using ::testing::ElementsAre;

namespace {

// A global whose declaration is null is listed as "?", so a comparison fails visibly instead of
// reading an empty optional. The order is that of registration.
std::vector<std::string> globalNames(const Host& host) {
    std::vector<std::string> names;
    for (const auto& g : host.globals()) names.push_back(g.declaration.value_or("?"));
    return names;
}

// The names the resolver is asked for, as text, against the protocol's own
// spelling: every other test takes them from the core's list, so a typo
// there would go unseen but here.
TEST(Core, AsksForTheProtocolsNames) {
    // The list is shared between tests, so names left by an earlier one would break the exact
    // comparison below.
    gNamesAsked.clear();
    auto library = loadPlugin("Specimen");
    ASSERT_TRUE(library);
    // A name that is not found is asked for again at the next use. Withholding the version
    // therefore gives four asks for it, one for the fallback and one for each class, and makes the
    // host count as old, so that PluginRegisterMethod is asked for too. Names that are found
    // appear once.
    Host host(hostWithout({Entry::REALGetRBVersion}));
    library->entry()(&recordingResolver);
    EXPECT_THAT(gNamesAsked, ElementsAre("RegisterPluginVersion", "REALGetRBVersion", "PluginRegisterClass",
                                   "REALGetRBVersion", "REALGetRBVersion", "PluginRegisterMethod",
                                   "REALGetRBVersion"));
    // The recording resolver still has to hand out the host's entry points: three classes and two
    // globals arrive, as at any old host.
    EXPECT_EQ(host.classes().size(), 3u);
    EXPECT_EQ(host.globals().size(), 2u);
}

TEST(Core, AnnouncesVersion9FirstAndLooksUpEachEntryOnce) {
    auto s = startPlugin("Specimen");
    const auto& log = s.host->log();
    // Stops the test here if the log is too short, since the next lines index it. Entry 0 is the
    // lookup, entry 1 the call made through it.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].entry, Entry::RegisterPluginVersion);
    EXPECT_EQ(log[1].type, Event::Type::Call);
    EXPECT_EQ(log[1].argument, 9);
    EXPECT_EQ(s.host->callCount(Entry::RegisterPluginVersion), 1);
    for (Entry e : {Entry::RegisterPluginVersion, Entry::PluginRegisterClass, Entry::REALGetRBVersion})
        EXPECT_EQ(s.host->lookupCount(e), 1) << entryName(e);
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0) << "a modern host keeps the shared methods";
    EXPECT_EQ(s.host->lookupCount(Entry::REALUnlockObject), 0);
    // Read once for the fallback, then once for each class.
    EXPECT_EQ(s.host->callCount(Entry::REALGetRBVersion), 4);
    EXPECT_THAT(classNames(*s.host), ElementsAre("Plain", "Sharing", "Last"));
}

class CoreOnEveryHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(CoreOnEveryHost, MethodListsAndSharedMethodsInTheHostsLayout) {
    const HostCase& k = GetParam();
    auto s = startPlugin("Specimen", k.profile);
    ASSERT_THAT(classNames(*s.host), ElementsAre("Plain", "Sharing", "Last"));
    for (const RecordedClass& c : s.host->classes()) {
        EXPECT_TRUE(c.problems.empty());
        for (const RecordedMethod& m : c.methods) {
            EXPECT_EQ(m.legacy, k.legacy);
            // Instance methods carry 4 in four-word records, unlike the globals further down,
            // which have the same layout but flags of 0.
            EXPECT_EQ(m.flags, k.legacy ? 0u : 4u);
        }
    }
    EXPECT_EQ(s.host->classes()[0].methods.size(), 2u) << "same count in either layout";
    const RecordedClass& sharing = s.host->classes()[1];
    // Shared methods arrive in one of two ways, inside the class or as globals, and never both;
    // the return below skips the checks for the other way.
    if (k.sharedInside) {
        ASSERT_EQ(sharing.sharedMethods.size(), 2u);
        EXPECT_EQ(sharing.sharedMethods[0].declaration, "named(name as string) as Sharing");
        // The setter survives inside the class. The same method sent as a global has a setter of
        // 0, as checked below.
        EXPECT_NE(sharing.sharedMethods[1].setter, 0u);
        EXPECT_TRUE(s.host->globals().empty());
        EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0);
        return;
    }
    // The pointer and the count must be cleared together: a count without a list, or a list
    // without a count, is what the checker reports under Counts.
    EXPECT_EQ(sharing.record.sharedMethods, nullptr);
    EXPECT_EQ(sharing.record.sharedMethodCount, 0);
    // A global is named after its class, an underscore and the method's own declaration, so "count
    // as integer" of Sharing becomes "Sharing_count as integer".
    EXPECT_THAT(globalNames(*s.host), ElementsAre("Sharing_named(name as string) as Sharing",
                                                  "Sharing_count as integer"));
    for (const RecordedMethod& g : s.host->globals()) {
        EXPECT_FALSE(g.legacy) << "globals always go as four-word records";
        EXPECT_EQ(g.flags, 0u);
        EXPECT_EQ(g.setter, 0u);
        EXPECT_NE(g.function, 0u);
    }
    // Each global follows its class, in array order.
    EXPECT_THAT(s.host->calls({Entry::REALGetRBVersion}),
                ElementsAre(Entry::RegisterPluginVersion, Entry::PluginRegisterClass, Entry::PluginRegisterClass,
                            Entry::PluginRegisterMethod, Entry::PluginRegisterMethod, Entry::PluginRegisterClass));
}

INSTANTIATE_TEST_SUITE_P(Hosts, CoreOnEveryHost, ::testing::ValuesIn(kHostCases), hostCaseName);

TEST(Core, GlobalMethodKeepsTheSharedRoutineAndFillsItsBuffer) {
    auto modern = startPlugin("Specimen");
    // A library takes one start, so comparing two hosts needs two loaded copies.
    auto library = loadPlugin("Specimen");
    MemoryControl memory(*library);
    // Zeros make no allocation fail; the control is here to record sizes, and must exist before
    // the start it watches.
    memory.fail(0, 0);
    Host old(hostVersion(5.9));
    old.start(*library);
    ASSERT_EQ(old.globals().size(), 2u);
    const auto& shared = modern.host->classes()[1].sharedMethods;
    // The two copies may sit at different addresses, so routines are compared by their offset from
    // the library's base.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(old.globals()[i].function - library->base(), shared[i].function - modern.library->base());
    // Class name + declaration + 4: the text, its NUL and two more zero bytes.
    EXPECT_THAT(memory.allocations(), ElementsAre(7 + 32 + 4, 7 + 16 + 4));
    // Reads the plug-in's own buffer and not the host's copied string, because the bytes after the
    // NUL matter here.
    const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(old.globals()[0].declarationAddress));
    std::size_t length = std::strlen(text);
    // 7 + 1 + 32 = 40 characters put the NUL at index 40; indexes 41 and 42 are the last two of
    // the 43 bytes allocated.
    EXPECT_EQ(length, 7u + 1 + 32);
    EXPECT_EQ(text[length + 1], 0);
    EXPECT_EQ(text[length + 2], 0);
}

TEST(Core, FallbackIsDecidedByTheFirstVersionRead) {
    // The first ask for the version finds nothing (0.0: old host); every
    // later one finds 2020, so the classes go in four-word records.
    Profile late;
    late.offeredFromLookup[Entry::REALGetRBVersion] = 2;
    auto s = startPlugin("Specimen", late);
    // The shared methods went out as globals although the classes below got the modern layout: the
    // fallback was settled by the first reading and is not revised.
    EXPECT_EQ(s.host->globals().size(), 2u);
    for (const RecordedClass& c : s.host->classes()) EXPECT_FALSE(c.methods.at(0).legacy);
    EXPECT_EQ(s.host->lookupCount(Entry::REALGetRBVersion), 2) << "found at the second ask, then kept";
}

TEST(Core, AMissIsAskedAgainAndALateEntryIsUsed) {
    Profile late;
    // Plain meets the miss and is not retried. Sharing asks again and finds the entry, and Last
    // uses the one kept, hence two lookups for three classes.
    late.offeredFromLookup[Entry::PluginRegisterClass] = 2;
    auto s = startPlugin("Specimen", late);
    EXPECT_THAT(classNames(*s.host), ElementsAre("Sharing", "Last"));
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterClass), 2);
}

TEST(Core, HostWithNoEntryPointAsksAgainAtEveryClass) {
    Profile none;
    none.withheld = {std::begin(kEntries), std::end(kEntries)};
    auto s = startPlugin("Specimen", none);
    EXPECT_TRUE(s.host->classes().empty());
    EXPECT_EQ(s.host->callCount(Entry::PluginRegisterClass) + s.host->callCount(Entry::REALGetRBVersion), 0);
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterClass), 3);
    // One ask for the fallback and one for each of the three classes, even though none of them can
    // be registered.
    EXPECT_EQ(s.host->lookupCount(Entry::REALGetRBVersion), 4);
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 2) << "once per shared method";
}

TEST(Core, NullResolverActsAsAHostThatOffersNothing) {
    auto library = loadPlugin("Specimen");
    library->entry()(nullptr);
    // Nothing to observe but that it returned; a later start is ignored.
    Host host;
    // A start that found nothing still uses up the library's single start. The empty log shows
    // that this host, which offers its entries, was not even asked for one.
    host.start(*library);
    EXPECT_TRUE(host.log().empty());
}

TEST(Core, SecondStartIsIgnoredAndLeavesTheRecordsAlone) {
    auto library = loadPlugin("Specimen");
    Host first(hostVersion(5.8));
    first.start(*library);
    ASSERT_EQ(first.classes().size(), 3u);
    std::vector<ClassDefinition> before;
    // Copies the record by value; keeping the pointer would compare the plug-in's memory with
    // itself after the second start.
    for (const auto& c : first.classes()) before.push_back(*c.live());

    Host second(hostVersion(5.8));
    second.start(*library);
    EXPECT_TRUE(second.log().empty());
    for (std::size_t i = 0; i < 3; ++i) {
        // Reads the plug-in's memory afresh. The byte comparison covers the record with its
        // pointers but not what they point to, so the method list is checked separately by its
        // length and first declaration.
        RecordedClass now = copyClass(first.classes()[i].live(), true);
        EXPECT_EQ(std::memcmp(&now.record, &before[i], sizeof(ClassDefinition)), 0) << i;
        EXPECT_EQ(now.methods.size(), first.classes()[i].methods.size());
        EXPECT_EQ(now.methods[0].declaration, first.classes()[i].methods[0].declaration);
    }
}

TEST(Core, ClassWithoutMemoryForItsLegacyListStaysAway) {
    auto library = loadPlugin("Specimen");
    MemoryControl memory(*library);
    // Allocations count from 1: the list of Plain is the first, that of Sharing the second. A
    // failure costs that one class, and Last still gets its own list.
    memory.fail(2, 0);  // the legacy list of Sharing
    Host host(hostVersion(5.8));
    host.start(*library);
    EXPECT_THAT(classNames(host), ElementsAre("Plain", "Last"));
    for (const auto& c : host.classes()) EXPECT_TRUE(c.methods.at(0).legacy);
    EXPECT_EQ(host.globals().size(), 2u) << "its global methods still follow";
}

TEST(Core, SharedMethodWithoutMemoryForItsBufferIsLeftOut) {
    auto library = loadPlugin("Specimen");
    MemoryControl memory(*library);
    // The second argument picks the first declaration buffer, that of Sharing_named. Its class and
    // the next shared method are registered all the same.
    memory.fail(0, 1);
    Host host(hostVersion(5.9));
    host.start(*library);
    EXPECT_THAT(classNames(host), ElementsAre("Plain", "Sharing", "Last"));
    EXPECT_THAT(globalNames(host), ElementsAre("Sharing_count as integer"));
}

TEST(Core, RoutinesAreInertAndDistinct) {
    auto s = startPlugin("Specimen");
    for (const auto& c : s.host->classes()) expectInert(c, 4);
    auto routines = routinesOf(*s.host);
    // adjacent_find compares neighbours, so equal addresses must be brought together first. Two
    // methods sharing a routine would show up as a pair.
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end());
}

TEST(Core, AResultReadThroughTheWrongTypeShows) {
    // The detector behind every "right register" check: a double read as an
    // integer stays on the FPU stack, an integer read as a double pops a
    // register that was never pushed.
    auto s = startPlugin("Specimen");
    const RecordedClass& plain = s.host->classes().at(0);
    Instance instance(4);
    Address size = plain.methods.at(0).function;    // size as double
    Address rename = plain.methods.at(1).function;  // rename(...) as boolean
    EXPECT_TRUE(callRoutine(size, Kind::Double, instance.object()).returned());
    EXPECT_TRUE(callRoutine(rename, Kind::Boolean, instance.object()).returned());
    // The double stays on the FPU stack while eax keeps its poison, which is how the mismatch is
    // noticed.
    EXPECT_EQ(callRoutine(size, Kind::Integer, instance.object()).outcome, Call::Outcome::WrongRegister);
    EXPECT_EQ(callRoutine(rename, Kind::Double, instance.object()).outcome, Call::Outcome::WrongRegister);
    EXPECT_EQ(callRoutine(rename, Kind::Single, instance.object()).outcome, Call::Outcome::WrongRegister);
    // The wrong reads above leave a value on the FPU stack or pop an empty one. If that were not
    // cleared after the call, this correct read would fail.
    EXPECT_TRUE(callRoutine(size, Kind::Double, instance.object()).returned()) << "the FPU is sound again";
}

// Routines that set exactly one set of registers, in assembly, so that no
// compiler's choice of registers blurs them: nothing, eax, edx:eax, st(0).
extern "C" void shapeNothing() asm("shape_nothing");
// The asm label sets the symbol's exact name, without the underscore that 32-bit Windows puts
// before C names, so that it matches the label in the block below.
extern "C" void shapeEax() asm("shape_eax");
extern "C" void shapeEdxEax() asm("shape_edx_eax");
extern "C" void shapeFpu() asm("shape_fpu");
asm(R"(
    .text
shape_nothing:
    ret
shape_eax:
    xorl %eax, %eax
    ret
shape_edx_eax:
    xorl %eax, %eax
    xorl %edx, %edx
    ret
shape_fpu:
    fldz
    ret
)");

TEST(Core, EachResultKindNeedsItsOwnRegistersSet) {
    // eax, edx and the FPU stack are poisoned before each call: only the
    // registers a result kind is read from must have been set.
    struct Shape {
        void (*routine)();
        // Setting more than is read does no harm, so edx:eax also serves the kinds read from eax.
        // A value left on the FPU stack does: shape_fpu is wrong even for Void.
        std::vector<Kind> reads;  // the kinds it gives correctly
    } shapes[] = {
        {&shapeNothing, {Kind::Void}},
        {&shapeEax, {Kind::Void, Kind::Boolean, Kind::Integer, Kind::String, Kind::Object}},
        {&shapeEdxEax, {Kind::Void, Kind::Boolean, Kind::Integer, Kind::Int64, Kind::String, Kind::Object}},
        {&shapeFpu, {Kind::Double, Kind::Single}},
    };
    Instance instance(4);
    for (const Shape& shape : shapes) {
        for (Kind kind : {Kind::Void, Kind::Boolean, Kind::Integer, Kind::Int64, Kind::Double, Kind::Single,
                          Kind::String, Kind::Object}) {
            Call call = callRoutine(addressOf(Routine(shape.routine)), kind, instance.object());
            bool right = std::find(shape.reads.begin(), shape.reads.end(), kind) != shape.reads.end();
            // Checks both directions over 4 routines and 8 kinds: 14 of the 32 calls must return
            // and the other 18 must be caught.
            EXPECT_EQ(call.outcome, right ? Call::Outcome::Returned : Call::Outcome::WrongRegister)
                << zeroText(kind) << " from routine " << (&shape - shapes);
            if (right) {
                EXPECT_TRUE(call.value.isZero()) << call.value.text();
            }
        }
    }
}

// eax = 0xFFFFFF00 and edx = 0xFFFFFFFF: a Boolean is al alone, an Integer
// is signed, an Int64 spans both.
extern "C" void givesHighBits() asm("gives_high_bits");
// The low byte is 0, so a Boolean read from the whole of eax would wrongly be true. With edx
// ignored, the Int64 would come out as 4294967040 and not -256.
asm(R"(
    .text
gives_high_bits:
    movl $0xFFFFFF00, %eax
    movl $0xFFFFFFFF, %edx
    ret
)");

TEST(Core, EachResultKindIsReadFromItsOwnBytes) {
    Instance instance(4);
    const Address routine = addressOf(Routine(&givesHighBits));
    // The list's element type is deduced from the first item, which is why that one alone spells
    // out std::pair.
    for (auto [kind, text] : {std::pair{Kind::Boolean, "false"}, {Kind::Integer, "-256"}, {Kind::Int64, "-256"},
                              {Kind::Object, "0xffffff00"}, {Kind::String, "0xffffff00"}}) {
        Call call = callRoutine(routine, kind, instance.object());
        EXPECT_TRUE(call.returned()) << text;
        EXPECT_EQ(call.value.text(), text);
    }
}

TEST(Core, ACallThatCannotBeMadeIsNoWrongRegister) {
    auto s = startPlugin("Specimen");
    // A copy, so that changing its declaration below leaves the host's record as it was.
    RecordedMethod m = s.host->classes().at(0).methods.at(1);  // rename(...) as boolean
    Instance instance(4);
    EXPECT_EQ(callRoutine(0, Kind::Double, instance.object()).outcome, Call::Outcome::NotCalled);
    std::string problem;
    // Without a readable declaration the parameters are unknown, so no call can be set up,
    // although the function address is still good.
    m.declaration = "rename(";
    EXPECT_EQ(callMethod(m, instance, 0, 0.0, &problem).outcome, Call::Outcome::NotCalled);
    EXPECT_FALSE(problem.empty());
    m.declaration.reset();
    EXPECT_EQ(callMethod(m, instance, 0, 0.0, &problem).outcome, Call::Outcome::NotCalled);
    // The exact text also shows that the parse problem from the call before was replaced.
    EXPECT_EQ(problem, "no declaration");
    EXPECT_TRUE(instance.untouched());
}

}  // namespace
