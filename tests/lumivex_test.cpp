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

using namespace simhost;
using ::testing::ElementsAre;

namespace {

constexpr Address kStandard = static_cast<Address>(StandardAccessor);

struct ExpectedMethod {
    const char* declaration;
    std::uint32_t flags = 4;
    bool setter = false;
};

struct ExpectedProperty {
    const char* name;
    std::uint32_t flags;
    bool standard;  // else a getter routine and no setter
};

struct ExpectedClass {
    const char* name;
    bool constructor;
    std::vector<ExpectedProperty> properties;
    std::vector<ExpectedMethod> methods;
    std::vector<ExpectedMethod> shared;
};

const ExpectedClass kImage{
    "NSImageQVX",
    true,
    {{"Handle", 6, true}},
    {
        {"addRepresentation(img as NSImageRepQVX)", 0},
        {"removeRepresentation(img as NSImageRepQVX)", 0},
        {"backgroundColor as variant", 0, true},
        {"CopyPicture as picture", 0},
        {"CopyMask as picture", 0},
        {"CopyPictureWithMask as picture", 0},
        {"imageByScalingToSize(width as double, height as double) as NSImageQVX"},
        {"imageByFadingToFraction(fraction as double) as NSImageQVX"},
        {"imageByScalingToSize(width as double, height as double, fraction as double) as NSImageQVX"},
        {"imageByScalingToSize(width as double, height as double, fraction as double, flip as boolean, "
         "proportionally as boolean) as NSImageQVX"},
        {"GIFRepresentation as String"},
        {"BMPRepresentation as String"},
        {"PNGRepresentation as String"},
        {"JPEGRepresentation as String"},
        {"JPEGRepresentationWithCompressionFactor(factor as double) as String"},
        {"Constructor(image as Picture, mask as picture=nil)", 0},
        {"Constructor(data as string)"},
        {"Constructor(width as double, height as double)"},
        {"Constructor"},
        {"Constructor(file as folderitem)"},
        {"RepresentationHeight(index as integer) as integer"},
        {"RepresentationWidth(index as integer) as integer"},
        {"representations as NSImageRepQVX"},
        {"MinimumPixelWidth as integer"},
        {"MinimumPixelHeight as integer"},
        {"MaximumPixelWidth as integer"},
        {"MaximumPixelHeight as integer"},
        {"RepresentationsCount as Integer"},
        {"setCacheDepthMatchesImageDepth(value as Boolean)"},
        {"cacheDepthMatchesImageDepth as Boolean"},
        {"setUsesEPSOnResolutionMismatch(value as Boolean)"},
        {"usesEPSOnResolutionMismatch as Boolean"},
        {"setPrefersColorMatch(value as Boolean)"},
        {"prefersColorMatch as Boolean"},
        {"TIFFRepresentation as String"},
        {"TIFFRepresentationUsingCompression(comp as integer, factor as double) as String"},
        {"setMatchesOnMultipleResolution(value as Boolean)"},
        {"matchesOnMultipleResolution as Boolean"},
        {"setCachedSeparately(value as Boolean)"},
        {"isCachedSeparately as Boolean"},
        {"setDataRetained(value as Boolean)"},
        {"isDataRetained as Boolean"},
        {"setScalesWhenResized(value as Boolean)"},
        {"scalesWhenResized as Boolean"},
        {"setName(value as String) as Boolean"},
        {"name as String"},
        {"setSize(width as double, height as double)"},
        {"setFlipped(value as Boolean)"},
        {"isFlipped as Boolean"},
        {"isValid as Boolean"},
        {"height as double"},
        {"width as double"},
        {"initWithContentsOfURL(file as folderitem) as boolean"},
        {"initWithContentsOfURL(url as string) as boolean"},
        {"initWithData(data as string) as boolean"},
        {"initWithPicture(img as picture, mask as picture=nil) as boolean", 0},
        {"initWithSize(width as double, height as double) as boolean"},
        {"DrawIntoCGContextAtPoint(cgcontext as integer, x as double, y as double, sx as double, sy as double, "
         "SourceW as double, SourceH as double, operation as integer, fraction as double) as boolean"},
        {"DrawIntoCGContextAtRect(cgcontext as integer, x as double, y as double, w as double, h as double, "
         "SourceX as double, SourceY as double, SourceW as double, SourceH as double, operation as integer, "
         "fraction as double) as boolean"},
    },
    {{"imageNamed(name as string) as NSImageQVX", 0}},
};

const ExpectedClass kRep{
    "NSImageRepQVX",
    true,
    {},
    {
        {"bitsPerSample as Boolean"},
        {"setBitsPerSample(value as Integer)"},
        {"pixelsWide as Boolean"},
        {"setPixelsWide(value as Integer)"},
        {"pixelsHigh as Boolean"},
        {"setPixelsHigh(value as Integer)"},
        {"setColorSpaceName(value as String)"},
        {"colorSpaceName as String"},
        {"hasAlpha as Boolean"},
        {"setAlpha(value as Boolean)"},
        {"isOpaque as Boolean"},
        {"setOpaque(value as Boolean)"},
        {"setSize(width as double, height as double)"},
        {"height as double"},
        {"width as double"},
    },
    {},
};

const ExpectedClass kRepArray{
    "NSImageRepArrayQVX",
    false,
    {{"Count", 4, false}, {"Handle", 4, true}},
    {{"Item(index as integer) as NSImageRepQVX"}},
    {},
};

// Entries of NSImageQVX's method list, 0-based.
constexpr std::size_t kConstructWithPicture = 15, kConstructWithData = 16, kConstructWithSize = 17,
                      kConstructPlain = 18, kConstructWithFile = 19;
constexpr std::size_t kInitWithFile = 52, kInitWithURL = 53, kInitWithData = 54, kInitWithPicture = 55,
                      kInitWithSize = 56;
constexpr const char* kGlobal = "NSImageQVX_imageNamed(name as string) as NSImageQVX";

void expectMethods(const std::vector<RecordedMethod>& got, const std::vector<ExpectedMethod>& want, bool legacy,
                   const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(i + 1));
        EXPECT_EQ(got[i].declaration, want[i].declaration);
        EXPECT_EQ(got[i].legacy, legacy);
        EXPECT_EQ(got[i].flags, legacy ? 0u : want[i].flags);
        EXPECT_NE(got[i].function, 0u);
        EXPECT_EQ(got[i].setter != 0, want[i].setter);
    }
}

// One class word by word, its arrays entry by entry.
void expectClass(const RecordedClass& c, const ExpectedClass& e, bool legacy, bool sharedInside) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(c.problems.empty());
    EXPECT_EQ(c.name, e.name);
    const ClassDefinition& r = c.record;
    EXPECT_EQ(r.version, 9);
    EXPECT_EQ(r.dataSize, 4u) << "instance data";
    EXPECT_EQ(c.constructor() != 0, e.constructor) << "constructor";
    EXPECT_NE(c.destructor(), 0u) << "destructor";
    EXPECT_EQ(r.properties != nullptr, !e.properties.empty());
    EXPECT_EQ(static_cast<std::size_t>(r.propertyCount), e.properties.size());
    EXPECT_EQ(static_cast<std::size_t>(r.methodCount), e.methods.size());
    EXPECT_EQ(r.flags, 4u) << "class flags";
    const bool shared = sharedInside && !e.shared.empty();
    EXPECT_EQ(r.sharedMethods != nullptr, shared);
    EXPECT_EQ(static_cast<std::size_t>(r.sharedMethodCount), shared ? e.shared.size() : 0u);
    EXPECT_EQ(r.superName, nullptr);
    EXPECT_EQ(r.events, nullptr);
    EXPECT_EQ(r.eventCount, 0);
    EXPECT_EQ(r.constants, nullptr);
    EXPECT_EQ(r.constantCount, 0);
    expectNoReserved(reservedWords(r), "class");

    ASSERT_EQ(c.properties.size(), e.properties.size());
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
        const RecordedProperty& p = c.properties[i];
        const ExpectedProperty& x = e.properties[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(p.name, x.name);
        EXPECT_EQ(p.type, "Integer");
        EXPECT_EQ(p.flags, x.flags);
        EXPECT_EQ(p.getter == kStandard, x.standard);
        EXPECT_NE(p.getter, 0u);
        EXPECT_EQ(p.setter, x.standard ? kStandard : 0u);
        EXPECT_EQ(p.accessorParameter, 0u);
        expectNoReserved(reservedWords(p.record), x.name);
    }
    expectMethods(c.methods, e.methods, legacy, "method");
    if (shared) expectMethods(c.sharedMethods, e.shared, false, "shared method");
}

std::vector<std::string> registrations(const Host& host) {
    std::vector<std::string> calls;
    for (const Event& e : host.log()) {
        if (e.type != Event::Type::Call) continue;
        const auto at = static_cast<std::size_t>(e.argument);
        if (e.entry == Entry::PluginRegisterClass) calls.push_back(host.classes()[at].name.value_or("?"));
        if (e.entry == Entry::PluginRegisterMethod) calls.push_back(host.globals()[at].declaration.value_or("?"));
    }
    return calls;
}

}  // namespace

TEST(Lumivex, HostSeesTheThreeClassesInOrder) {
    struct Case {
        const char* name;
        Profile profile;
        bool legacy;
        bool sharedInside;
    } cases[] = {
        {"2020", hostVersion(2020.0), false, true},
        {"2006.04", hostVersion(2006.04), false, true},
        {"2006.0399", hostVersion(2006.0399), false, false},
        {"5.9", hostVersion(5.9), false, false},
        {"5.8", hostVersion(5.8), true, false},
        {"no REALGetRBVersion", hostWithout({Entry::REALGetRBVersion}), true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = startPlugin("Lumivex", k.profile);
        ASSERT_EQ(s.host->classes().size(), 3u);
        expectClass(s.host->classes()[0], kImage, k.legacy, k.sharedInside);
        expectClass(s.host->classes()[1], kRep, k.legacy, k.sharedInside);
        expectClass(s.host->classes()[2], kRepArray, k.legacy, k.sharedInside);

        if (k.sharedInside) {
            EXPECT_THAT(registrations(*s.host), ElementsAre("NSImageQVX", "NSImageRepQVX", "NSImageRepArrayQVX"));
            EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0);
            continue;
        }
        // The global method comes right after its class, before the others.
        EXPECT_THAT(registrations(*s.host),
                    ElementsAre("NSImageQVX", kGlobal, "NSImageRepQVX", "NSImageRepArrayQVX"));
        ASSERT_EQ(s.host->globals().size(), 1u);
        const RecordedMethod& g = s.host->globals()[0];
        EXPECT_FALSE(g.legacy) << "a global goes as a four-word record on every host";
        EXPECT_EQ(g.flags, 0u);
        EXPECT_EQ(g.setter, 0u);
    }
}

TEST(Lumivex, GlobalMethodServesTheSharedMethodsRoutine) {
    auto modern = startPlugin("Lumivex");
    auto old = startPlugin("Lumivex", hostVersion(5.8));
    ASSERT_EQ(old.host->globals().size(), 1u);
    const RecordedMethod& shared = modern.host->classes().at(0).sharedMethods.at(0);
    EXPECT_EQ(old.host->globals()[0].function - old.library->base(), shared.function - modern.library->base());
}

TEST(Lumivex, EveryEntryHasARoutineOfItsOwn) {
    auto s = startPlugin("Lumivex");
    auto routines = routinesOf(*s.host);
    // Per class: constructor (not the collection), destructor, methods,
    // shared methods, the backgroundColor setter and the Count getter.
    EXPECT_EQ(routines.size(), (2u + 59 + 1 + 1) + (2u + 15) + (1u + 1 + 1));
    std::sort(routines.begin(), routines.end());
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end()) << "two entries share a routine";
}

TEST(Lumivex, MembersGiveTheirZeroValuesThroughTheirDeclaredTypes) {
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(version);
        auto s = startPlugin("Lumivex", hostVersion(version));
        ASSERT_EQ(s.host->classes().size(), 3u);
        for (const RecordedClass& c : s.host->classes()) expectInert(c, 4);
    }
}

TEST(Lumivex, BackgroundColorAcceptsAnAssignmentAndStaysNil) {
    auto s = startPlugin("Lumivex");
    const RecordedMethod& background = s.host->classes().at(0).methods.at(2);
    ASSERT_NE(background.setter, 0u);
    EXPECT_NE(background.setter, background.function);
    Instance image(4);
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
    const RecordedClass& image = s.host->classes().at(0);
    const RecordedClass& array = s.host->classes().at(2);

    Instance picture(4);
    callSetter(image.properties[0], picture, 0xCAFEF00D);
    for (const auto& m : image.methods) callMethod(m, picture, 0x55, 2.5);
    EXPECT_EQ(callGetter(image.properties[0], picture).value.integer, static_cast<std::int32_t>(0xCAFEF00D));
    EXPECT_TRUE(picture.untouched());

    Instance reps(4);
    callSetter(array.properties[1], reps, 7);
    EXPECT_EQ(callGetter(array.properties[0], reps).value.integer, 0) << "Count";
    for (std::int32_t index : {0, 1, -1, INT_MAX, INT_MIN}) {
        Call item = callMethod(array.methods[0], reps, static_cast<std::uint32_t>(index));
        EXPECT_EQ(item.value.kind, Kind::Object);
        EXPECT_EQ(item.value.pointer, 0u) << "Item(" << index << ")";
    }
    EXPECT_EQ(callGetter(array.properties[1], reps).value.integer, 7) << "Handle";
    EXPECT_TRUE(reps.untouched());
}

// --- forwarding constructors ---

namespace {

// What the init routines received while a constructor ran.
struct Received {
    std::size_t entry;
    std::array<std::uint32_t, 5> words;
};
std::vector<Received> gReceived;

// Stands in for the init routine of one entry: notes the instance and the
// next words on the stack, whatever the entry declares.
template <std::size_t Entry>
bool RBCALL recordInit(std::uint32_t self, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    gReceived.push_back({Entry, {self, a, b, c, d}});
    return true;  // a constructor has no result to pass this on to
}

std::vector<std::uint32_t> doubleWords(std::initializer_list<double> values) {
    std::vector<std::uint32_t> out;
    for (double v : values) {
        std::uint32_t halves[2];
        std::memcpy(halves, &v, sizeof halves);
        out.insert(out.end(), halves, halves + 2);
    }
    return out;
}

// Puts recorders in the live records of all five init entries: a modern
// host was handed the static four-word list that the constructors read.
class InitRecorders {
public:
    explicit InitRecorders(const RecordedClass& image) : methods_(image.live()->methods) {
        install<kInitWithFile>();
        install<kInitWithURL>();
        install<kInitWithData>();
        install<kInitWithPicture>();
        install<kInitWithSize>();
        gReceived.clear();
    }
    ~InitRecorders() {
        for (auto [entry, routine] : saved_) methods_[entry].function = routine;
    }

private:
    template <std::size_t Entry>
    void install() {
        saved_.push_back({Entry, methods_[Entry].function});
        methods_[Entry].function = Routine(reinterpret_cast<void(RBCALL*)()>(&recordInit<Entry>));
    }
    MethodDefinition* methods_;
    std::vector<std::pair<std::size_t, Routine>> saved_;
};

}  // namespace

TEST(Lumivex, ConstructorsForwardToTheirInitRoutineOnce) {
    const std::vector<std::uint32_t> size = doubleWords({1.25, -7.5e10});
    struct Case {
        std::size_t constructor;
        std::vector<std::uint32_t> arguments;
        std::vector<std::size_t> calls;  // the init entries reached, in order
    } cases[] = {
        {kConstructWithPicture, {0x1111, 0x2222}, {kInitWithPicture}},
        {kConstructWithPicture, {0x1111, 0}, {kInitWithPicture}},  // no mask: the host passes nil
        {kConstructWithData, {0x3333}, {kInitWithData}},
        {kConstructWithSize, size, {kInitWithSize}},
        {kConstructWithFile, {0x4444}, {kInitWithFile}},
        {kConstructPlain, {}, {}},
    };

    auto s = startPlugin("Lumivex");
    const RecordedClass& image = s.host->classes().at(0);
    ASSERT_EQ(image.methods.at(kInitWithURL).declaration, "initWithContentsOfURL(url as string) as boolean");
    // Run once before the records change, so that an init routine kept from
    // an earlier call would show.
    for (const Case& k : cases) {
        Instance instance(4);
        callRoutine(image.methods.at(k.constructor).function, Kind::Void, instance.object(), k.arguments);
    }
    InitRecorders recorders(image);
    for (const Case& k : cases) {
        const RecordedMethod& constructor = image.methods.at(k.constructor);
        SCOPED_TRACE(constructor.declaration.value_or("?"));
        gReceived.clear();
        Instance instance(4);
        Call call = callRoutine(constructor.function, Kind::Void, instance.object(), k.arguments);
        EXPECT_TRUE(call.returned());
        EXPECT_TRUE(instance.untouched());

        std::vector<std::size_t> reached;
        for (const Received& r : gReceived) reached.push_back(r.entry);
        EXPECT_EQ(reached, k.calls);
        if (gReceived.size() != 1) continue;
        const auto& words = gReceived[0].words;
        EXPECT_EQ(words[0], static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(instance.object())))
            << "the instance comes first";
        std::vector<std::uint32_t> passed(words.begin() + 1, words.begin() + 1 + k.arguments.size());
        EXPECT_EQ(passed, k.arguments) << "arguments unchanged and in order";
    }
}

// --- start-up's allocations, through a copy built with a failing allocator ---

TEST(Lumivex, GlobalMethodWithoutItsBufferIsLeftOut) {
    auto reference = startPlugin("Lumivex", hostVersion(5.9));
    auto library = loadPlugin("LumivexMemory");
    MemoryControl memory(*library);
    memory.fail(0, 1);
    Host host(hostVersion(5.9));
    host.start(*library);
    EXPECT_EQ(memory.allocations(), (std::vector<std::uint32_t>{10 + 40 + 4}));
    EXPECT_TRUE(host.globals().empty());
    EXPECT_EQ(host.lookupCount(Entry::PluginRegisterMethod), 0);

    // Everything else is as the host would have had it.
    std::string expected = listing(*reference.host, {.log = false});
    std::string global = std::string("  global ") + kGlobal;
    std::size_t at = expected.find(global);
    ASSERT_NE(at, std::string::npos) << expected;
    expected.erase(at, expected.find('\n', at) + 1 - at);
    EXPECT_EQ(listing(host, {.log = false}), expected);
}

TEST(Lumivex, OldHostAllocationsAndTheGlobalBuffer) {
    auto library = loadPlugin("LumivexMemory");
    MemoryControl memory(*library);
    memory.fail(0, 0);
    Host host(hostVersion(5.8));
    host.start(*library);
    // Legacy lists of 59, 15 and 1 methods; the global's buffer between the
    // first two, as it follows its class.
    EXPECT_EQ(memory.allocations(), (std::vector<std::uint32_t>{59 * 12, 10 + 40 + 4, 15 * 12, 1 * 12}));
    ASSERT_EQ(host.globals().size(), 1u);
    const char* text =
        reinterpret_cast<const char*>(static_cast<std::uintptr_t>(host.globals()[0].declarationAddress));
    ASSERT_EQ(std::strlen(text), 10u + 1 + 40);
    EXPECT_STREQ(text, kGlobal);
    EXPECT_EQ(text[52], 0);
    EXPECT_EQ(text[53], 0);
}
