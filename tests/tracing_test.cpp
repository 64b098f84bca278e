// The tracing flavour as a host sees it: each twin hands over exactly what
// its deliverable does, and its reports say which member was called, what it
// gave, and how often.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "deliverables.h"
#include "inspection.h"
#include "support.h"

using namespace simhost;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

#if defined(_WIN32)
constexpr const char* kExtension = ".dll";
#else
constexpr const char* kExtension = ".so";
#endif

std::string twin(const std::string& name) { return std::string(TRACING_DIR) + "/" + name + kExtension; }

std::string checkedIn(const std::string& relative) {
    std::ifstream in(std::string(SOURCE_ROOT) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative << " is missing";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A copy of a twin whose reports are kept for the test, started in a host.
struct Traced {
    std::unique_ptr<Library> library;
    std::unique_ptr<Host> host;

    // The reports since start-up (or since the last forget()).
    std::vector<std::string> reports() const {
        auto text = reinterpret_cast<const char*(RBCALL*)()>(library->symbol("TraceText"));
        return linesOf(text());
    }
    std::vector<std::string> unloadReports() const {
        reinterpret_cast<void(RBCALL*)()>(library->symbol("ReportUnload"))();
        return reports();
    }
    void forget() const { reinterpret_cast<void(RBCALL*)()>(library->symbol("CaptureTrace"))(); }
    const RecordedMethod& method(std::string_view cls, std::string_view declaration) const {
        const RecordedClass* c = host->findClass(cls);
        EXPECT_TRUE(c) << cls;
        for (const RecordedMethod& m : c->methods)
            if (m.declaration == declaration) return m;
        ADD_FAILURE() << cls << " has no " << declaration;
        static const RecordedMethod none;
        return none;
    }
};

Traced startTraced(const std::string& name, Profile profile = {}, std::pair<int, int> failCalls = {}) {
    Traced t{loadPlugin(name + "Traced"), std::make_unique<Host>(std::move(profile))};
    t.forget();
    if (failCalls.first || failCalls.second) MemoryControl(*t.library).fail(failCalls.first, failCalls.second);
    t.host->start(*t.library);
    return t;
}

const char* zeroOf(Kind kind) {
    switch (kind) {
        case Kind::Void: return "nothing";
        case Kind::Boolean: return "false";
        case Kind::Integer: return "0";
        case Kind::Double:
        case Kind::Single: return "0.0";
        case Kind::String: return "the empty string";
        case Kind::Object: return "nil";
    }
    return "?";
}

}  // namespace

TEST(Tracing, TwinsListAndBehaveAsTheShippedLibraries) {
    const std::pair<const char*, double> eras[] = {{"2020", 2020.0}, {"5.9", 5.9}, {"5.8", 5.8}};
    std::vector<std::string> paths;
    for (const char* name : kDeliverables) {
        paths.push_back(twin(name));
        for (auto [era, version] : eras) {
            SCOPED_TRACE(std::string(name) + " " + era);
            std::string error;
            auto library = Library::load(twin(name), error);
            ASSERT_TRUE(library) << error;
            Host host(hostVersion(version));
            host.start(*library);
            EXPECT_EQ(inspection::textListing(name, host),
                      checkedIn(std::string("tests/golden/") + name + "." + era + ".txt"));
            for (const RecordedClass& c : host.classes()) expectInert(c, c.dataSize());
        }
    }
    // Every routine called as the host calls it gives what the shipped one gives.
    std::string error;
    EXPECT_EQ(inspection::reference(paths, error), checkedIn("docs/reference.md")) << error;
}

TEST(Tracing, FirstCallReportedLaterCallsCounted) {
    for (const char* name : {"Faultra", "Glyphora"}) {
        SCOPED_TRACE(name);
        Traced t = startTraced(name);
        t.forget();
        const RecordedClass& c = t.host->classes().at(0);
        Instance instance(c.dataSize());
        std::vector<std::string> firsts, counts;
        // The n-th method is called n times.
        for (std::size_t n = 1; n <= c.methods.size(); ++n) {
            const RecordedMethod& m = c.methods[n - 1];
            Kind kind = Kind::Void;
            for (std::size_t call = 0; call < n; ++call) kind = callMethod(m, instance).value.kind;
            const std::string member = std::string(name) + ": " + *c.name + " " + *m.declaration;
            firsts.push_back(member + " gave " + zeroOf(kind));
            if (n > 1) counts.push_back(member + ": " + std::to_string(n) + " calls");
        }
        EXPECT_EQ(t.reports(), firsts);
        std::vector<std::string> atUnload = firsts;
        atUnload.insert(atUnload.end(), counts.begin(), counts.end());
        atUnload.push_back(std::string(name) + ": unloaded; " + std::to_string(c.methods.size()) + " members called");
        EXPECT_EQ(t.unloadReports(), atUnload);
    }
}

TEST(Tracing, ForwardingConstructorsNameTheInitEntry) {
    Traced t = startTraced("Lumivex");
    t.forget();
    Instance image(4);
    const std::string size = "Constructor(width as double, height as double)";
    callMethod(t.method("NSImageQVX", size), image, 0, 2.5);
    // The init routine it passed to reports its own call.
    const std::string init = "initWithSize(width as double, height as double) as boolean";
    EXPECT_THAT(t.reports(), ElementsAre("Lumivex: NSImageQVX " + size + " passed to " + init,
                                         "Lumivex: NSImageQVX " + init + " gave false"));
}

TEST(Tracing, SaveSaysWhatTheErrorVariableHeld) {
    const char* save = "save(byref error as NSErrorQVX) as boolean";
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
        callRoutine(t.method("ABAddressBookQVX", save).function, Kind::Boolean, book.object(), address);
        EXPECT_EQ(slot, 0u);
        EXPECT_THAT(t.reports(),
                    ElementsAre(std::string("Rostavo: ABAddressBookQVX ") + save + " gave false" + report));
    }
}

TEST(Tracing, SharedRoutineNamesEveryEntryHoldingIt) {
    Traced t = startTraced("Rostavo");
    t.forget();
    const std::string conjunction =
        "searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX";
    Instance element(4);
    callMethod(t.method("ABSearchElementQVX", conjunction), element);
    // Registration order: the search element first, the address book last.
    EXPECT_THAT(t.reports(), ElementsAre("Rostavo: ABSearchElementQVX " + conjunction + " and ABAddressBookQVX " +
                                         conjunction + " gave nil"));
}

TEST(Tracing, StartUpSaysWhatTheHostGaveAndWhatWasAdapted) {
    const std::string global = "the shared method as the global NSImageQVX_imageNamed(name as string) as NSImageQVX";
    const std::string legacy = "method lists of 3 classes in the layout before 5.9; ";
    struct Case {
        Profile profile;
        std::pair<int, int> failCalls;  // which heap and which zeroed allocation fails
        std::string report;
    };
    const Case cases[] = {
        {hostVersion(2020.0), {}, "started by a host of version 2020; no old-host adaptations"},
        {hostVersion(2006.04), {}, "started by a host of version 2006.04; no old-host adaptations"},
        {hostVersion(2006.0399), {}, "started by a host of version 2006.0399; " + global},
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
        EXPECT_THAT(t.reports(), ElementsAre("Lumivex: " + c.report));
        EXPECT_THAT(t.unloadReports(), Contains("Lumivex: unloaded; 0 members called"));
    }
}
