// Placeholder libraries built from interface files, seen as a host sees
// them: the deliverables mirrored from their own --interface, an interface
// in REALbasic's own spellings with every kind of member, and one of 1,000
// classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "check.h"
#include "checked_in.h"
#include "declaration.h"
#include "deliverables.h"
#include "inspection.h"
#include "interface.h"
#include "support.h"

using namespace simhost;

namespace {

// A listing with every routine name ("r12") as "r": an interface cannot say
// which members share one routine, so a mirror names its routines otherwise.
std::string unnamed(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        bool starts = text[i] == 'r' && (i == 0 || text[i - 1] == ' ') && i + 1 < text.size() &&
                      std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (starts)
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
    }
    return out;
}

std::vector<std::string> violations(const std::string& plugin) {
    std::string error;
    auto report = checkLibrary(pluginBesideProgram(plugin), Profile{}, error);
    EXPECT_TRUE(report) << error;
    std::vector<std::string> out;
    if (report)
        for (const Violation& v : report->violations) out.push_back(v.text());
    return out;
}

}  // namespace

// What the mirrors cannot say, and so do not do: NSImageQVX's constructors
// with arguments pass them on to the init methods, and
// ABAddressBookQVX.save(byref error) empties the variable (both give zero
// only, in a mirror); and ABPersonQVX's imageData setter is
// setImageData's function, ABAddressBookQVX's search methods share routines
// with ABGroupQVX's and ABPersonQVX's (each its own, in a mirror). The
// listings say none of this but the routine names.
TEST(Placeholder, MirrorsListAsTheDeliverablesInEveryEra) {
    for (const char* plugin : kDeliverables) {
        for (double version : {2020.0, 5.9, 5.8}) {
            SCOPED_TRACE(std::string(plugin) + " at " + versionText(version));
            auto deliverable = startPlugin(plugin, hostVersion(version));
            auto mirror = startPlugin(std::string("mirror/") + plugin, hostVersion(version));
            ASSERT_TRUE(deliverable.library && mirror.library);
            EXPECT_EQ(unnamed(inspection::textListing(plugin, *mirror.host)),
                      unnamed(inspection::textListing(plugin, *deliverable.host)));
            auto routines = routinesOf(*mirror.host);
            std::sort(routines.begin(), routines.end());
            EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end())
                << "two members of a mirror share a routine";
            for (const RecordedClass& c : mirror.host->classes())
                if (!c.superName) expectInert(c, c.dataSize());
        }
        // The mirror's own interface is the one it was built from.
        auto deliverable = startPlugin(plugin);
        auto mirror = startPlugin(std::string("mirror/") + plugin);
        EXPECT_EQ(interfaces::writeRecorded(plugin, mirror.host->classes(), mirror.host->globals()),
                  interfaces::writeRecorded(plugin, deliverable.host->classes(), deliverable.host->globals()))
            << plugin;
        EXPECT_TRUE(violations(std::string("mirror/") + plugin).empty()) << plugin;
    }
}

TEST(Placeholder, EveryKindOfMemberGivesItsZeroWhereTheHostReadsIt) {
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(checkedIn("tests/interfaces/Everything.interface"), errors);
    ASSERT_TRUE(in) << (errors.empty() ? "" : errors[0].message);
    for (double version : {2020.0, 5.9, 5.8}) {
        SCOPED_TRACE(versionText(version));
        auto s = startPlugin("Everything", hostVersion(version));
        ASSERT_TRUE(s.library);
        ASSERT_EQ(s.host->classes().size(), in->classes.size());
        for (const RecordedClass& c : s.host->classes()) {
            const RecordedClass* root = &c;
            while (root->superName) root = s.host->findClass(*root->superName);
            expectInert(c, root->dataSize());
            for (const RecordedMethod& m : c.sharedMethods) {
                Instance none(0);
                Call call = callMethod(m, none);
                EXPECT_TRUE(call.returned() && call.value.isZero()) << *m.declaration;
            }
        }
        std::size_t globals = version < 2006.04 ? in->globals.size() + 2 : in->globals.size();
        EXPECT_EQ(s.host->globals().size(), globals) << "the shared methods are globals on old hosts";
        for (const RecordedGlobal& g : s.host->globals()) {
            Instance none(0);
            Call call = callMethod(g, none);
            EXPECT_TRUE(call.returned() && call.value.isZero()) << *g.declaration;
        }
    }
    EXPECT_TRUE(violations("Everything").empty());

    // It holds every result type, each kind of property, shared methods,
    // events, every constant form and globals.
    std::set<std::string> results;
    std::set<ConstantDeclaration::Form> forms;
    std::set<interfaces::Access> accesses;
    for (const interfaces::Class& c : in->classes) {
        for (const auto& m : c.methods)
            if (auto r = parseMethod(m.declaration).value->resultType) results.insert(lowered(*r));
        for (const auto& p : c.properties) results.insert(lowered(p.type)), accesses.insert(p.access);
        for (const auto& k : c.constants) forms.insert(parseConstant(k.declaration).value->form);
    }
    for (const char* type : {"integer", "int64", "uint64", "currency", "single", "double", "boolean", "color", "ptr",
                             "string", "variant", "shape", "picture"})
        EXPECT_TRUE(results.count(type)) << type;
    EXPECT_EQ(forms.size(), 8u);
    EXPECT_EQ(accesses.size(), 3u);
}

TEST(Placeholder, InterfacesRoundTrip) {
    // Read, written and read again: the same text. The built library gives
    // it back, less the description, which a host never sees.
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(checkedIn("tests/interfaces/Everything.interface"), errors);
    ASSERT_TRUE(in);
    const std::string written = interfaces::write(*in);
    auto again = interfaces::read(written, errors);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(interfaces::write(*again), written);
    in->description.reset();
    auto s = startPlugin("Everything");
    EXPECT_EQ(interfaces::writeRecorded("Everything", s.host->classes(), s.host->globals()), interfaces::write(*in));
}

TEST(Placeholder, TheDocumentedExampleReads) {
    const std::string doc = checkedIn("docs/INTERFACE.md");
    std::size_t start = doc.find("```\n# The interface of");
    ASSERT_NE(start, std::string::npos);
    start += 4;
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(doc.substr(start, doc.find("```", start) - start), errors);
    ASSERT_TRUE(in) << errors.at(0).line << ": " << errors.at(0).message;
    EXPECT_EQ(in->classes.size(), 3u);
}

TEST(Placeholder, AThousandClassesBuildAndCheck) {
    auto s = startPlugin("Thousand");
    ASSERT_TRUE(s.library);
    EXPECT_EQ(s.host->classes().size(), 1000u);
    EXPECT_TRUE(violations("Thousand").empty());
}

TEST(Placeholder, FaultyFilesNameTheLineAndWhatIsWrong) {
    // The cases of interfaces/faulty.txt, read here as the generator reads them.
    const std::string text = checkedIn("tests/interfaces/faulty.txt");
    std::size_t at = text.find("\n== ");
    int cases = 0;
    while (at != std::string::npos) {
        std::size_t header = at + 4, body = text.find('\n', header) + 1;
        std::size_t next = text.find("\n== ", body - 1);
        const std::string head = text.substr(header, body - 1 - header);
        const std::string name = head.substr(0, head.find(' '));
        const std::string rest = head.substr(name.size() + 1);
        const int line = std::stoi(rest);
        const std::string message = rest.substr(rest.find(' ') + 1);
        const std::string file = text.substr(body, next == std::string::npos ? std::string::npos : next + 1 - body);
        std::vector<interfaces::Error> errors;
        auto in = interfaces::read(file, errors);
        if (name != "name") {  // the build's own name for the library is the generator's to check
            ++cases;
            EXPECT_FALSE(in) << name;
            ASSERT_FALSE(errors.empty()) << name;
            EXPECT_EQ(errors[0].line, line) << name << ": " << errors[0].message;
            EXPECT_NE(errors[0].message.find(message), std::string::npos) << name << ": " << errors[0].message;
        }
        at = next;
    }
    EXPECT_GT(cases, 10);
}
