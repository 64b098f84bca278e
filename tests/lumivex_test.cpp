// Lumivex as a host sees it: NSImageQVX, NSImageRepQVX and
// NSImageRepArrayQVX, the old-host global method and the forwarding
// constructors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "listing.h"
#include "support.h"
#include "tracing.h"

using namespace simhost;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Spelled exactly as the class declares it: the allocation tests find the method by this text and
// count its characters towards the size of the global's buffer.
constexpr const char* kImageNamed = "imageNamed(name as string) as NSImageQVX";

// The name a shared method goes by on hosts before 2006.04.
std::string globalName(const RecordedClass& c, const RecordedMethod& shared) {
    // Class name, underscore, whole declaration, as in "NSImageQVX_imageNamed(name as string) as
    // NSImageQVX". A missing part becomes "?", so a comparison fails with a readable text instead
    // of reading an empty optional.
    return c.name.value_or("?") + "_" + shared.declaration.value_or("?");
}

const RecordedProperty& propertyNamed(const RecordedClass& c, std::string_view name) {
    for (const RecordedProperty& p : c.properties)
        if (p.name == name) return p;
    ADD_FAILURE() << c.name.value_or("?") << " has no property " << name;
    // Static, because the caller is given a reference that has to outlive this call. ADD_FAILURE
    // does not leave the function: the test is marked as failed and goes on with this empty
    // record.
    static const RecordedProperty none;
    return none;
}

// Reduces the host's log to the classes and methods it was handed, in the order of the log.
// Comparing this list checks where a global arrives as well as that it arrives; entries with
// another kind of argument are dropped.
std::vector<std::string> registrations(const Host& host) {
    const Recording recording = recordingOf(host);
    std::vector<std::string> calls;
    for (const Event& e : recording.log) {
        LogEntry l = logEntry(e, recording);
        if (l.argument == LogEntry::Argument::Class || l.argument == LogEntry::Argument::Method)
            calls.push_back(l.registered.value_or("?"));
    }
    return calls;
}

class LumivexOnEveryHost : public ::testing::TestWithParam<HostCase> {};

// Starts the library twice, once on the default modern host as the reference and once on the host
// of this case. The classes are compared pairwise, and the order of registrations is rebuilt from
// the reference.
TEST_P(LumivexOnEveryHost, GetsWhatAModernHostGetsInItsLayout) {
    const HostCase& k = GetParam();
    auto modern = startPlugin("Lumivex");
    const auto& reference = modern.host->classes();
    // With no classes the loop below would run zero times and the comparisons would hold for
    // nothing.
    ASSERT_FALSE(reference.empty());
    auto s = startPlugin("Lumivex", k.profile);
    // An assertion rather than an expectation, since the loop uses one index for both lists and
    // needs them equally long and in the same order.
    ASSERT_EQ(classNames(*s.host), classNames(*modern.host));
    // On an old host each shared method comes as a global method right
    // after its class, before the others.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const RecordedClass& c = reference[i];
        expectAsAModernHostReceived(s.host->classes()[i], c, k);
        expected.push_back(*c.name);
        if (!k.sharedInside)
            for (const RecordedMethod& m : c.sharedMethods) expected.push_back(globalName(c, m));
    }
    EXPECT_EQ(registrations(*s.host), expected);
    // The entry for global methods is to be looked up exactly when shared methods cannot go inside
    // their class, so a host that takes them there sees no lookup of it at all.
    EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod) > 0, !k.sharedInside);
    for (const RecordedMethod& g : s.host->globals()) {
        EXPECT_FALSE(g.legacy) << "a global goes as a four-word record on every host";
        EXPECT_EQ(g.flags, 0u);
        EXPECT_EQ(g.setter, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LumivexOnEveryHost, ::testing::ValuesIn(kHostCases), hostCaseName);

TEST(Lumivex, GlobalMethodServesTheSharedMethodsRoutine) {
    auto modern = startPlugin("Lumivex");
    auto old = startPlugin("Lumivex", hostVersion(5.8));
    ASSERT_EQ(old.host->globals().size(), 1u);
    const RecordedMethod& shared = classNamed(*modern.host, "NSImageQVX").sharedMethods.at(0);
    // Both libraries are loaded at the same time and may lie at different addresses, so each
    // routine is compared by its distance from its own library's base.
    EXPECT_EQ(old.host->globals()[0].function - old.library->base(), shared.function - modern.library->base());
}

TEST(Lumivex, EveryEntryHasARoutineOfItsOwn) {
    auto s = startPlugin("Lumivex");
    auto routines = routinesOf(*s.host);
    // Sorting brings equal addresses next to each other, which is what adjacent_find needs to see
    // a routine used twice.
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
}

TEST(Lumivex, MembersGiveTheirZeroValuesThroughTheirDeclaredTypes) {
    // One version on each side of the change of layout, so that the members are called through
    // both the modern and the legacy method records.
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(version);
        auto s = startPlugin("Lumivex", hostVersion(version));
        EXPECT_FALSE(s.host->classes().empty());
        // The 4 is the size of the instance data in bytes, the same size the tests below give
        // their Instance objects.
        for (const RecordedClass& c : s.host->classes()) expectInert(c, 4);
    }
}

TEST(Lumivex, BackgroundColorAcceptsAnAssignmentAndStaysNil) {
    auto s = startPlugin("Lumivex");
    const RecordedMethod& background = declared(classNamed(*s.host, "NSImageQVX"), "backgroundColor as variant");
    ASSERT_NE(background.setter, 0u);
    // Without this check a setter entry pointing at the getter would pass the loop below, as the
    // getter's nil result looks the same either way.
    EXPECT_NE(background.setter, background.function);
    Instance image(4);
    // Zero, a mixed pattern and all bits set: a setter that stored its word somewhere the getter
    // reads would show with the second or third value, though not with the first.
    for (std::uint32_t value : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        std::uint32_t words[] = {value};
        EXPECT_TRUE(callRoutine(background.setter, Kind::Void, image.object(), words).returned());
        Call read = callMethod(background, image);
        EXPECT_EQ(read.value.kind, Kind::Object);
        EXPECT_EQ(read.value.pointer, 0u) << "after assigning " << value;
    }
    EXPECT_TRUE(image.untouched());
}

TEST(Lumivex, HandleIsKeptByTheHostAndTheCollectionIsEmpty) {
    auto s = startPlugin("Lumivex");
    const RecordedClass& image = classNamed(*s.host, "NSImageQVX");
    const RecordedClass& array = classNamed(*s.host, "NSImageRepArrayQVX");

    Instance picture(4);
    const RecordedProperty& handle = propertyNamed(image, "Handle");
    callSetter(handle, picture, 0xCAFEF00D);
    // Runs between the write and the read of Handle, so a method that stored anything over the
    // property would change the value read back.
    for (const auto& m : image.methods) callMethod(m, picture, 0x55, 2.5);
    // The getter's result is compared as a signed integer: 0xCAFEF00D is above INT_MAX and reads
    // as -889262067, hence the cast.
    EXPECT_EQ(callGetter(handle, picture).value.integer, static_cast<std::int32_t>(0xCAFEF00D));
    EXPECT_TRUE(picture.untouched());

    Instance reps(4);
    const RecordedProperty& count = propertyNamed(array, "Count");
    const RecordedProperty& handles = propertyNamed(array, "Handle");
    // A value other than zero makes the next check tell: if Count read the data that Handle lies
    // in, it would give 7 and not 0.
    callSetter(handles, reps, 7);
    EXPECT_EQ(callGetter(count, reps).value.integer, 0) << "Count";
    // The first index, the one after it, a negative one and both extremes. The collection is
    // empty, so each has to give nil; the cast below keeps the bits, so -1 goes as 0xFFFFFFFF.
    for (std::int32_t index : {0, 1, -1, INT_MAX, INT_MIN}) {
        Call item = callMethod(declared(array, "Item(index as integer) as NSImageRepQVX"), reps,
                               static_cast<std::uint32_t>(index));
        EXPECT_EQ(item.value.kind, Kind::Object);
        EXPECT_EQ(item.value.pointer, 0u) << "Item(" << index << ")";
    }
    EXPECT_EQ(callGetter(handles, reps).value.integer, 7) << "Handle";
    EXPECT_TRUE(reps.untouched());
}

// --- forwarding constructors ---

// The init entries a constructor may pass its arguments on to, by declaration.
constexpr const char* kInits[] = {
    "initWithContentsOfURL(file as folderitem) as boolean",
    "initWithContentsOfURL(url as string) as boolean",
    "initWithData(data as string) as boolean",
    "initWithPicture(img as picture, mask as picture=nil) as boolean",
    "initWithSize(width as double, height as double) as boolean",
};
// Sizes the array of recorders and the index sequence they are made from, so a declaration added
// to kInits gets its recorder without further change. The Init enumeration in the constructor test
// has to be kept in step by hand.
constexpr std::size_t kInitCount = std::size(kInits);

// What the init routines received while a constructor ran.
struct Received {
    std::size_t init;  // into kInits
    // The instance, then four words, enough for the longest argument list here: two doubles of two
    // words each. For an entry with fewer arguments the words behind them mean nothing and must
    // not be compared.
    std::array<std::uint32_t, 5> words;
};
// Global because the recorders are plain routines called by the library, with no parameter through
// which a test could hand them a place to write.
std::vector<Received> gReceived;

// Stands in for the routine of one init entry: notes the instance and the
// next words on the stack, whatever the entry declares.
template <std::size_t Init>
bool RBCALL recordInit(std::uint32_t self, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Init is a template argument, so each entry has a recorder of its own and the record can say
    // which one was reached.
    gReceived.push_back({Init, {self, a, b, c, d}});
    return true;  // a constructor has no result to pass this on to
}

template <std::size_t... Init>
constexpr std::array<Routine, kInitCount> recorders(std::index_sequence<Init...>) {
    // Expands to one recorder per index, 0 to 4, so the element at i belongs to kInits[i]. The
    // cast brings them to one function type from which a Routine can be made.
    return {Routine(reinterpret_cast<void(RBCALL*)()>(&recordInit<Init>))...};
}

std::vector<std::uint32_t> doubleWords(std::initializer_list<double> values) {
    std::vector<std::uint32_t> out;
    for (double v : values) {
        // The halves keep their order in memory. On a little-endian machine 1.25, whose bits are
        // 0x3FF4000000000000, gives 0x00000000 and then 0x3FF40000.
        std::uint32_t halves[2];
        std::memcpy(halves, &v, sizeof halves);
        out.insert(out.end(), halves, halves + 2);
    }
    return out;
}

// Puts recorders in the live records of all the init entries: a modern
// host was handed the static four-word list that the constructors read.
class InitRecorders {
public:
    // Keeps a pointer into the library's own method list, so the library has to stay loaded until
    // the destructor has put the routines back.
    explicit InitRecorders(const RecordedClass& image) : methods_(image.live()->methods) {
        const auto routines = recorders(std::make_index_sequence<kInitCount>());
        for (std::size_t i = 0; i < kInitCount; ++i) {
            const std::size_t at = positionOf(image, kInits[i]);
            // The position equals the number of methods when the class has no such declaration.
            // Writing there would go past the end of the list, so the entry is skipped.
            if (at == image.methods.size()) continue;
            // Saved before it is overwritten, and just for the records that are changed, so the
            // destructor restores exactly those.
            saved_.push_back({at, methods_[at].function});
            methods_[at].function = routines[i];
        }
        gReceived.clear();
    }
    ~InitRecorders() {
        for (auto [at, routine] : saved_) methods_[at].function = routine;
    }

private:
    MethodDefinition* methods_;
    std::vector<std::pair<std::size_t, Routine>> saved_;
};

TEST(Lumivex, ConstructorsForwardToTheirInitRoutineOnce) {
    // The four words these two values make all differ, so swapped halves or swapped arguments show
    // in the comparison below.
    const std::vector<std::uint32_t> size = doubleWords({1.25, -7.5e10});
    // These values are compared with the template index of the recorders, so their order has to be
    // that of kInits, from WithFile = 0 to WithSize = 4.
    enum Init : std::size_t { WithFile, WithURL, WithData, WithPicture, WithSize };
    struct Case {
        const char* constructor;
        std::vector<std::uint32_t> arguments;
        std::vector<std::size_t> calls;  // the init entries reached, in order
    } cases[] = {
        {"Constructor(image as Picture, mask as picture=nil)", {0x1111, 0x2222}, {WithPicture}},
        // No mask: the host passes nil.
        {"Constructor(image as Picture, mask as picture=nil)", {0x1111, 0}, {WithPicture}},
        {"Constructor(data as string)", {0x3333}, {WithData}},
        {"Constructor(width as double, height as double)", size, {WithSize}},
        {"Constructor(file as folderitem)", {0x4444}, {WithFile}},
        {"Constructor", {}, {}},
    };

    auto s = startPlugin("Lumivex");
    const RecordedClass& image = classNamed(*s.host, "NSImageQVX");
    // Run once before the records change, so that an init routine kept from
    // an earlier call would show.
    for (const Case& k : cases) {
        Instance instance(4);
        callRoutine(declared(image, k.constructor).function, Kind::Void, instance.object(), k.arguments);
    }
    // Declared after s and so destroyed before it: the routines are put back while the library is
    // still there.
    InitRecorders recorders(image);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.constructor);
        gReceived.clear();
        Instance instance(4);
        Call call = callRoutine(declared(image, k.constructor).function, Kind::Void, instance.object(), k.arguments);
        EXPECT_TRUE(call.returned());
        EXPECT_TRUE(instance.untouched());

        std::vector<std::size_t> reached;
        for (const Received& r : gReceived) reached.push_back(r.init);
        EXPECT_EQ(reached, k.calls);
        // The comparison above has already judged the number of calls. The plain Constructor is
        // expected to reach no init entry, and then there is no first record to look into.
        if (gReceived.size() != 1) continue;
        const auto& words = gReceived[0].words;
        EXPECT_EQ(words[0], static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(instance.object())))
            << "the instance comes first";
        // Takes as many words as the constructor was given: one for the data, four for width and
        // height. What lies behind them is left out.
        std::vector<std::uint32_t> passed(words.begin() + 1, words.begin() + 1 + k.arguments.size());
        EXPECT_EQ(passed, k.arguments) << "arguments unchanged and in order";
    }
}

// --- start-up's allocations, through a copy built with a failing allocator ---

// The global's buffer: the class name, "_", the declaration, its NUL and
// two more zero bytes.
std::uint32_t globalBuffer(const Host& modern) {
    const RecordedClass& image = classNamed(modern, "NSImageQVX");
    // The size of the string leaves out the NUL, so the 3 is that NUL and the two further zero
    // bytes. Here the text has 10 + 1 + 40 = 51 characters, which makes a buffer of 54 bytes.
    return static_cast<std::uint32_t>(globalName(image, declared(image, kImageNamed)).size() + 3);
}

TEST(Lumivex, GlobalMethodWithoutItsBufferIsLeftOut) {
    auto modern = startPlugin("Lumivex");
    auto reference = startPlugin("Lumivex", hostVersion(5.9));
    auto library = loadPlugin("LumivexMemory");
    MemoryControl memory(*library);
    // The first number picks the heap allocation to fail and the second the zeroed one, with 0 for
    // none: here the first zeroed allocation fails. It is set before the start, as that is when
    // the library allocates.
    memory.fail(0, 1);
    Host host(hostVersion(5.9));
    host.start(*library);
    // The refused request is recorded too. It is the sole one, because a 5.9 host already takes
    // the modern method lists and no legacy copies are made for it.
    EXPECT_EQ(memory.allocations(), (std::vector<std::uint32_t>{globalBuffer(*modern.host)}));
    EXPECT_TRUE(host.globals().empty());
    EXPECT_EQ(host.lookupCount(Entry::PluginRegisterMethod), 0);

    // Everything else is as the host would have had it.
    ASSERT_EQ(reference.host->globals().size(), 1u);
    std::string expected = listing(*reference.host, {.log = false});
    std::string global = "  global " + reference.host->globals()[0].declaration.value_or("?");
    std::size_t at = expected.find(global);
    ASSERT_NE(at, std::string::npos) << expected;
    // Cuts the global's whole line out of the reference, its line end included, so that what is
    // left is what a host without the global should list.
    expected.erase(at, expected.find('\n', at) + 1 - at);
    EXPECT_EQ(listing(host, {.log = false}), expected);
}

TEST(Lumivex, OldHostAllocationsAndTheGlobalBuffer) {
    auto modern = startPlugin("Lumivex");
    auto library = loadPlugin("LumivexMemory");
    MemoryControl memory(*library);
    // Nothing fails here; the control just records the sizes asked for.
    memory.fail(0, 0);
    Host host(hostVersion(5.8));
    host.start(*library);
    // A legacy list per class, and the global's buffer right after the
    // list of its class, as the global follows its class.
    std::vector<std::uint32_t> sizes;
    for (const RecordedClass& c : modern.host->classes()) {
        // One legacy record for each method of the class. The sizes are compared in order, so the
        // global's buffer has to be added straight after the list of NSImageQVX.
        sizes.push_back(static_cast<std::uint32_t>(c.methods.size() * sizeof(LegacyMethodDefinition)));
        if (c.name == "NSImageQVX") sizes.push_back(globalBuffer(*modern.host));
    }
    EXPECT_EQ(memory.allocations(), sizes);
    ASSERT_EQ(host.globals().size(), 1u);
    const RecordedClass& image = classNamed(*modern.host, "NSImageQVX");
    const std::string expected = globalName(image, declared(image, kImageNamed));
    const char* text =
        reinterpret_cast<const char*>(static_cast<std::uintptr_t>(host.globals()[0].declarationAddress));
    // Has to hold before the checks below, which read the two bytes behind the NUL and would
    // otherwise look in the wrong place.
    ASSERT_EQ(std::strlen(text), expected.size());
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text[expected.size() + 1], 0);
    EXPECT_EQ(text[expected.size() + 2], 0);
}

// --- the tracing twin ---

TEST(Lumivex, TracingTwinConstructorsNameTheInitEntry) {
    Traced t = startTraced("Lumivex");
    // Drops what the start reported, so that the exact match below sees just the reports of the
    // constructor call.
    t.forget();
    Instance image(4);
    const std::string size = "Constructor(width as double, height as double)";
    callMethod(t.method("NSImageQVX", size), image, 0, 2.5);
    // The init routine it passed to reports its own call.
    const std::string init = "initWithSize(width as double, height as double) as boolean";
    EXPECT_THAT(t.reports(), ElementsAre("Lumivex: NSImageQVX " + size + " passed to " + init,
                                         "Lumivex: NSImageQVX " + init + " gave false"));
}

TEST(Lumivex, TracingTwinSaysWhatTheHostGaveAndWhatWasAdapted) {
    // The two adaptations a report can name. A host of 5.8 needs both, one of 2006.0399 the global
    // alone, and one of 2006.04 neither.
    const std::string global = "the shared method as the global NSImageQVX_imageNamed(name as string) as NSImageQVX";
    const std::string legacy = "method lists of 3 classes in the layout before 5.9; ";
    struct Case {
        Profile profile;
        std::pair<int, int> failCalls;  // which heap and which zeroed allocation fails
        std::string report;
    };
    // In the last two cases {2, 0} denies the second heap allocation, the list for NSImageRepQVX,
    // so 2 classes are counted instead of 3; {0, 1} denies the first zeroed one, the global's
    // name, and all 3 lists stay.
    const Case cases[] = {
        {hostVersion(2020.0), {}, "started by a host of version 2020; no old-host adaptations"},
        {hostVersion(2006.04), {}, "started by a host of version 2006.04; no old-host adaptations"},
        {hostVersion(2006.0399), {}, "started by a host of version 2006.0399; " + global},
        // The shortest text that reads back as the version, as the inspector shows it.
        {hostVersion(2006.0399999999), {}, "started by a host of version 2006.0399999999; " + global},
        {hostVersion(1e300), {}, "started by a host of version 1e+300; no old-host adaptations"},
        {hostVersion(0.0001), {}, "started by a host of version 1e-04; " + legacy + global},
        {hostVersion(5.8), {}, "started by a host of version 5.8; " + legacy + global},
        {hostWithout({Entry::REALGetRBVersion}), {},
         "started by a host without REALGetRBVersion, taken as the oldest; " + legacy + global},
        {hostVersion(5.8), {2, 0},
         "started by a host of version 5.8; method lists of 2 classes in the layout before 5.9; " + global +
             "; NSImageRepQVX left out: no memory for its method list"},
        {hostVersion(5.8), {0, 1},
         "started by a host of version 5.8; " + legacy +
             "NSImageQVX.imageNamed(name as string) as NSImageQVX left out: no memory for its global name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.describe());
        Traced t = startTraced("Lumivex", c.profile, c.failCalls);
        // An exact match: a start makes one report, however many adaptations it has to name.
        EXPECT_THAT(t.reports(), ElementsAre("Lumivex: " + c.report));
        EXPECT_THAT(t.unloadReports(), Contains("Lumivex: unloaded; 0 members called"));
    }
}

}  // namespace
