// The tracing flavour as a host sees it: each twin hands over exactly what
// its deliverable does, and its reports say which member was called, what it
// gave, and how often.
#include <gtest/gtest.h>

#include <algorithm>

#include "deliverables.h"
#include "golden_hosts.h"
#include "inspection.h"
#include "reference.h"
#include "short_diff.h"
#include "support.h"
#include "tracing.h"

using namespace simhost;

namespace {

#if defined(_WIN32)
constexpr const char* kExtension = ".dll";
#else
constexpr const char* kExtension = ".so";
#endif

std::string twin(const std::string& name) { return std::string(TRACING_DIR) + "/" + name + kExtension; }

TEST(Tracing, TwinsListAndBehaveAsTheShippedLibraries) {
    std::vector<std::string> twins, shipped;
    for (const char* name : kDeliverables) {
        twins.push_back(twin(name));
        shipped.push_back(pluginBesideProgram(name));
        for (const GoldenHost& era : kGoldenHosts) {
            SCOPED_TRACE(std::string(name) + " " + era.name);
            std::string error;
            auto library = Library::load(twin(name), error);
            EXPECT_TRUE(library) << error;
            if (!library) continue;
            Host host(hostVersion(era.version));
            host.start(*library);
            auto deliverable = startPlugin(name, hostVersion(era.version));
            const std::string expected = inspection::textListing(name, *deliverable.host);
            const std::string listed = inspection::textListing(name, host);
            EXPECT_TRUE(listed == expected) << "the twin lists otherwise, " << shortDiff(expected, listed);
            for (const RecordedClass& c : host.classes()) expectInert(c, c.dataSize());
        }
    }
    // Every routine called as the host calls it gives what the shipped one gives.
    std::string error;
    const std::string expected = inspection::reference(shipped, error);
    EXPECT_EQ(error, "");
    const std::string reference = inspection::reference(twins, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(reference == expected) << "the twins' reference differs, " << shortDiff(expected, reference);
}

// Over the classes whose members report only their own call: none forwards
// (a constructor with arguments), reports a variable it was given (byref) or
// shares its routine with another entry. The deliverables' own tests cover
// those reports.
bool reportsOnlyItsOwnCalls(const RecordedClass& c, const Host& host) {
    const std::vector<Address> routines = routinesOf(host);
    for (const RecordedMethod& m : c.methods) {
        const std::string& d = m.declaration.value_or("");
        if (d.starts_with("Constructor(") || d.find("byref ") != std::string::npos) return false;
        if (std::ranges::count(routines, m.function) != 1) return false;
    }
    return !c.methods.empty();
}

TEST(Tracing, FirstCallReportedLaterCallsCounted) {
    std::size_t covered = 0;
    for (const char* name : kDeliverables) {
        const std::size_t classes = startTraced(name).host->classes().size();
        for (std::size_t i = 0; i < classes; ++i) {
            Traced t = startTraced(name);
            const RecordedClass& c = t.host->classes().at(i);
            if (!reportsOnlyItsOwnCalls(c, *t.host)) continue;
            SCOPED_TRACE(std::string(name) + " " + c.name.value_or("?"));
            ++covered;
            t.forget();
            Instance instance(c.dataSize());
            std::vector<std::string> firsts, counts;
            // The n-th method is called n times.
            for (std::size_t n = 1; n <= c.methods.size(); ++n) {
                const RecordedMethod& m = c.methods[n - 1];
                Kind kind = Kind::Void;
                for (std::size_t call = 0; call < n; ++call) kind = callMethod(m, instance).value.kind;
                const std::string member = std::string(name) + ": " + *c.name + " " + *m.declaration;
                firsts.push_back(member + " gave " + zeroText(kind));
                if (n > 1) counts.push_back(member + ": " + std::to_string(n) + " calls");
            }
            EXPECT_EQ(t.reports(), firsts);
            std::vector<std::string> atUnload = firsts;
            atUnload.insert(atUnload.end(), counts.begin(), counts.end());
            const std::size_t called = c.methods.size();
            atUnload.push_back(std::string(name) + ": unloaded; " + std::to_string(called) +
                               (called == 1 ? " member called" : " members called"));
            EXPECT_EQ(t.unloadReports(), atUnload);
        }
    }
    EXPECT_GT(covered, 0u);
}

}  // namespace
