// Placeholder libraries built from interface files, seen as a host sees
// them: the deliverables mirrored from their own --interface, an interface
// in REALbasic's own spellings with every kind of member, and one of 1,000
// classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "check.h"
#include "checked_in.h"
#include "declaration.h"
#include "deliverables.h"
#include "golden_hosts.h"
#include "inspection.h"
#include "interface.h"
#include "support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace simhost;

namespace {

// A listing with every routine name ("r12") as "r": an interface cannot say
// which members share one routine, so a mirror names its routines otherwise.
std::string unnamed(const std::string& text) {
    // Turns "r12 r3" into "r r". An r counts as a routine name at the start of the text or after a
    // blank, and when a digit follows, so "mirror1" stays whole. One that follows a line break
    // directly is left alone too.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The cast is needed because isdigit is undefined for a negative char, which bytes beyond
        // ASCII may be.
        bool starts = text[i] == 'r' && (i == 0 || text[i - 1] == ' ') && i + 1 < text.size() &&
                      std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (starts)
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
    }
    return out;
}

// The list is empty for a library without violations, but also when the check could not run. In
// that case the expectation below has failed the test already, so an empty result cannot hide it.
std::vector<std::string> violations(const std::string& plugin) {
    std::string error;
    auto report = checkLibrary(pluginBesideProgram(plugin), Profile{}, error);
    EXPECT_TRUE(report) << error;
    std::vector<std::string> out;
    if (report)
        for (const Violation& v : report->violations) out.push_back(v.text());
    return out;
}

// What the mirrors cannot say, and so do not do: NSImageQVX's constructors
// with arguments pass them on to the init methods, and
// ABAddressBookQVX.save(byref error) empties the variable (both give zero
// only, in a mirror); and ABPersonQVX's imageData setter is
// setImageData's function, ABAddressBookQVX's search methods share routines
// with ABGroupQVX's and ABPersonQVX's (each its own, in a mirror). The
// listings say none of this but the routine names.
TEST(Placeholder, MirrorsListAsTheDeliverablesInEveryEra) {
    // Each deliverable is set beside its mirror at each golden version; then both are started once
    // more on the default host to compare the interfaces written from them.
    for (const char* plugin : kDeliverables) {
        for (const GoldenHost& host : kGoldenHosts) {
            const double version = host.version;
            SCOPED_TRACE(std::string(plugin) + " at " + versionText(version));
            auto deliverable = startPlugin(plugin, hostVersion(version));
            auto mirror = startPlugin(std::string("mirror/") + plugin, hostVersion(version));
            ASSERT_TRUE(deliverable.library && mirror.library);
            EXPECT_EQ(unnamed(inspection::textListing(plugin, *mirror.host)),
                      unnamed(inspection::textListing(plugin, *deliverable.host)));
            // The listings were compared without their routine numbers, so shared routines would
            // not show there. This looks at the mirror's addresses themselves.
            auto routines = routinesOf(*mirror.host);
            std::sort(routines.begin(), routines.end());
            EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end())
                << "two members of a mirror share a routine";
            // Classes with a super are passed over, as their own data size does not tell how large
            // an instance has to be. The next test finds that size by climbing to the root.
            for (const RecordedClass& c : mirror.host->classes())
                if (!c.superName) expectInert(c, c.dataSize());
        }
        // The mirror's own interface is the one it was built from.
        auto deliverable = startPlugin(plugin);
        // Started without an old version on purpose: below 2006.04 the shared methods arrive as
        // globals, and an interface written from such a host would not be the one the mirror was
        // built from.
        auto mirror = startPlugin(std::string("mirror/") + plugin);
        EXPECT_EQ(interfaces::writeRecorded(plugin, mirror.host->classes(), mirror.host->globals()),
                  interfaces::writeRecorded(plugin, deliverable.host->classes(), deliverable.host->globals()))
            << plugin;
        EXPECT_TRUE(violations(std::string("mirror/") + plugin).empty()) << plugin;
    }
}

TEST(Placeholder, EveryKindOfMemberGivesItsZeroWhereTheHostReadsIt) {
    std::vector<interfaces::Error> errors;
    // The parsed file serves as the reference: the host's classes and globals are counted against
    // it, and its members are surveyed at the end.
    auto in = interfaces::read(checkedIn("tests/interfaces/Everything.interface"), errors);
    ASSERT_TRUE(in) << (errors.empty() ? "" : errors[0].message);
    for (const GoldenHost& host : kGoldenHosts) {
        const double version = host.version;
        SCOPED_TRACE(versionText(version));
        auto s = startPlugin("Everything", hostVersion(version));
        ASSERT_TRUE(s.library);
        ASSERT_EQ(s.host->classes().size(), in->classes.size());
        for (const RecordedClass& c : s.host->classes()) {
            // Climbs to the topmost class, whose data size is the one an instance of c is given.
            // Each super named in the interface has to be a class the same host has received, as
            // the result of findClass is followed at once.
            const RecordedClass* root = &c;
            while (root->superName) root = s.host->findClass(*root->superName);
            expectInert(c, root->dataSize());
            for (const RecordedMethod& m : c.sharedMethods) {
                // A shared method belongs to no instance, so it is called with one of zero bytes.
                Instance none(0);
                Call call = callMethod(m, none);
                EXPECT_TRUE(call.returned() && call.value.isZero()) << *m.declaration;
            }
        }
        // The 2 is the number of shared methods in Everything.interface, which hosts below 2006.04
        // receive as globals. It has to change when the file gains or loses one.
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
    // Sets, so a form or an access used many times counts once and the sizes checked below are
    // numbers of different kinds.
    std::set<ConstantDeclaration::Form> forms;
    std::set<interfaces::Access> accesses;
    for (const interfaces::Class& c : in->classes) {
        for (const auto& m : c.methods)
            if (auto r = parseMethod(m.declaration).value->resultType) results.insert(lowered(*r));
        // The comma keeps both insertions in the body of the loop, which has no braces. Types are
        // lowered because the file may spell them in any case, while the list below is in lower
        // case.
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
    // Two written texts are compared, not the file with its own copy: the file may hold comments
    // and spacing that the writer does not give back.
    EXPECT_EQ(interfaces::write(*again), written);
    // Has to come after the round trip above, which covers the description, and before the
    // comparison with the host, which has none to give.
    in->description.reset();
    auto s = startPlugin("Everything");
    EXPECT_EQ(interfaces::writeRecorded("Everything", s.host->classes(), s.host->globals()), interfaces::write(*in));
}

TEST(Placeholder, TheDocumentedExampleReads) {
    const std::string doc = checkedIn("docs/INTERFACE.md");
    std::size_t start = doc.find("```\n# The interface of");
    ASSERT_NE(start, std::string::npos);
    // Steps over the three backticks and the line end, so that the text begins at its "#" line.
    // The search for the closing fence starts from here and so cannot find the opening one.
    start += 4;
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(doc.substr(start, doc.find("```", start) - start), errors);
    // The streamed part is evaluated only when the assertion fails, so at(0) is not reached after
    // a successful read with an empty list.
    ASSERT_TRUE(in) << errors.at(0).line << ": " << errors.at(0).message;
    EXPECT_EQ(in->classes.size(), 3u);
}

TEST(Placeholder, AThousandClassesBuildAndCheck) {
    auto s = startPlugin("Thousand");
    ASSERT_TRUE(s.library);
    EXPECT_EQ(s.host->classes().size(), 1000u);
    EXPECT_TRUE(violations("Thousand").empty());
}

TEST(Placeholder, AClassOfMoreMethodsThanOneSourceHoldsArrivesWhole) {
    std::vector<interfaces::Error> errors;
    // The path is a macro defined outside this source. The file is opened as binary so that the
    // reader gets its line ends as they are.
    std::ifstream file(PARTS_INTERFACE, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    auto in = interfaces::read(text.str(), errors);
    ASSERT_TRUE(in && in->classes.size() == 1);
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(versionText(version));
        auto s = startPlugin("Parts", hostVersion(version));
        ASSERT_TRUE(s.library);
        ASSERT_EQ(s.host->classes().size(), 1u);
        const RecordedClass& c = s.host->classes()[0];
        // The loop below indexes both lists with i, so their lengths have to agree first.
        // Comparing in order also shows parts that were joined in the wrong sequence.
        ASSERT_EQ(c.methods.size(), in->classes[0].methods.size());
        for (std::size_t i = 0; i < c.methods.size(); ++i)
            ASSERT_EQ(c.methods[i].declaration, in->classes[0].methods[i].declaration) << i;
        expectInert(c, c.dataSize());
    }
    EXPECT_TRUE(violations("Parts").empty());
}

// Walks through the text case by case. Each begins with a line "== name line message", followed by
// the faulty interface itself up to the next such line.
TEST(Placeholder, FaultyFilesNameTheLineAndWhatIsWrong) {
    // The cases of interfaces/faulty.txt, read here as the generator reads them.
    const std::string text = checkedIn("tests/interfaces/faulty.txt");
    std::size_t at = text.find("\n== ");
    int cases = 0;
    while (at != std::string::npos) {
        // The marker is four characters long, counting the line end before it, so the header
        // starts at the name. The body starts behind the header's own line end.
        std::size_t header = at + 4, body = text.find('\n', header) + 1;
        // Starts at the line end that closes the header, so that the next marker is found even
        // when a case has an empty body.
        std::size_t next = text.find("\n== ", body - 1);
        const std::string head = text.substr(header, body - 1 - header);
        const std::string name = head.substr(0, head.find(' '));
        const std::string rest = head.substr(name.size() + 1);
        const int line = std::stoi(rest);
        const std::string message = rest.substr(rest.find(' ') + 1);
        // next points at the line end in front of the following marker. The + 1 keeps it, so the
        // last line of the case is still closed; the last case takes all that is left.
        const std::string file = text.substr(body, next == std::string::npos ? std::string::npos : next + 1 - body);
        std::vector<interfaces::Error> errors;
        auto in = interfaces::read(file, errors);
        if (name != "name") {  // the build's own name for the library is the generator's to check
            ++cases;
            EXPECT_FALSE(in) << name;
            ASSERT_FALSE(errors.empty()) << name;
            EXPECT_EQ(errors[0].line, line) << name << ": " << errors[0].message;
            // The message in the text file may be just a part of the real one, so it is searched
            // for and not compared whole.
            EXPECT_NE(errors[0].message.find(message), std::string::npos) << name << ": " << errors[0].message;
        }
        at = next;
    }
    // Guards the walk itself: if the markers changed and no case were found, the loop would check
    // nothing and still pass.
    EXPECT_GT(cases, 10);
}

std::optional<interfaces::Interface> readText(const std::string& text, std::vector<interfaces::Error>& errors) {
    // Emptied first, so that a caller who uses one list for several reads finds in it the errors
    // of the latest read alone.
    errors.clear();
    return interfaces::read(text, errors);
}

TEST(Placeholder, AwkwardNamesAndTextsBuildAndSayWhatTheFileSays) {
    // Texts with every printable character and trigraphs, names alike but
    // for a suffix or like generated symbols, a library named Speech-Kit.v2.
    std::vector<interfaces::Error> errors, warnings;
    auto in = interfaces::read(checkedIn("tests/interfaces/Speech-Kit.v2.interface"), errors, &warnings);
    ASSERT_TRUE(in) << errors.at(0).line << ": " << errors.at(0).message;
    EXPECT_TRUE(warnings.empty()) << warnings.at(0).message;
    in->description.reset();
    for (double version : {2020.0, 5.8}) {
        auto s = startPlugin("Speech-Kit.v2", hostVersion(version));
        ASSERT_TRUE(s.library);
        // Below 2006.04 the shared methods are globals, and the text written from the host cannot
        // equal the file's. There the number of globals is checked instead, with 3 for the shared
        // methods of this interface.
        if (version > 2006)
            EXPECT_EQ(interfaces::writeRecorded("Speech-Kit.v2", s.host->classes(), s.host->globals()),
                      interfaces::write(*in));
        else
            EXPECT_EQ(s.host->globals().size(), in->globals.size() + 3) << "the shared methods are globals";
    }
    EXPECT_TRUE(violations("Speech-Kit.v2").empty());
    // Built from a copy with a byte-order mark and CR line ends, named with
    // blanks and parentheses: the same but for its name.
    auto mac = startPlugin("Speech-Kit.v2 (Mac)");
    ASSERT_TRUE(mac.library);
    // The parsed interface takes the other library's name, so the comparison covers everything
    // else in the two.
    in->library = "Speech-Kit.v2 (Mac)";
    EXPECT_EQ(interfaces::writeRecorded("Speech-Kit.v2 (Mac)", mac.host->classes(), mac.host->globals()),
              interfaces::write(*in));
}

TEST(Placeholder, LineEndsAndByteOrderMarkReadAsPlainText) {
    const std::string lf = checkedIn("tests/interfaces/Speech-Kit.v2.interface");
    std::vector<interfaces::Error> errors;
    auto plain = readText(lf, errors);
    ASSERT_TRUE(plain);
    auto replaced = [&](const std::string& end) {
        std::string out;
        // Gives each line end as the text passed in and copies the other characters. It relies on
        // the checked-in file having plain "\n" ends, as a "\r" in it would be copied along.
        for (char c : lf) c == '\n' ? out += end : out += c;
        return out;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Both other line ends, and the mark before plain ends and before "\r" alone. The results are
    // compared as written text, so a mark or "\r" that got into a name or a value would show.
    for (const std::string& text : {replaced("\r\n"), replaced("\r"), bom + lf, bom + replaced("\r")}) {
        auto in = readText(text, errors);
        ASSERT_TRUE(in) << errors.at(0).line << ": " << errors.at(0).message;
        EXPECT_EQ(interfaces::write(*in), interfaces::write(*plain));
    }
    // Errors name the same lines whatever the file's line ends.
    readText("library X\rclass A\r  method f(a Integer)\r", errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 3);
}

TEST(Placeholder, BytesThatAreNoInterfaceTextAreRefused) {
    // The lengths are given because a string made from a bare literal ends at its first NUL: the
    // first would keep one byte of its six and the second none.
    const std::string utf16le("l\0i\0b\0", 6), utf16be("\0l\0i\0b", 6);
    const std::string longConstant = "library X\nclass A\n  constant k = \"" + std::string(70000, 'x') + "\"\n";
    // The NUL case counts out its length: 10 + 8 + 13 = 31 characters, with the NUL behind the ten
    // of "  method f" and so at column 11. In the last case A takes offset 0 and B, a Double, the
    // next multiple of 8; it would end at 16, past the 8 bytes given.
    const struct {
        std::string name, text;
        int line;
        std::string message;
    } kCases[] = {
        {"UTF-16 with its mark", "\xFF\xFE" + utf16le, 1, "the file is UTF-16"},
        {"UTF-16, big-endian", "\xFE\xFF" + utf16be, 1, "the file is UTF-16"},
        {"UTF-16 without a mark", utf16le, 1, "the file is UTF-16"},
        {"a NUL byte", std::string("library X\nclass A\n  method f\0g\n", 31), 3, "a NUL byte at column 11"},
        {"a text longer than a host reads", longConstant, 3, "a host reads no text of more than 65535"},
        {"standard properties at their defaults past given data",
         "library X\nclass A | data 8\n  property A As Boolean\n  property B As Double\n", 4,
         "standard property B (offset 8, 8 bytes) lies beyond the instance data (8 bytes)"},
    };
    for (const auto& c : kCases) {
        std::vector<interfaces::Error> errors;
        EXPECT_FALSE(readText(c.text, errors)) << c.name;
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(errors[0].line, c.line) << c.name;
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << c.name << ": " << errors[0].message;
    }
}

TEST(Placeholder, StandardPropertiesTakeTheNextFreeOffsetAndTheDataTheyNeed) {
    // Each property goes to the next free multiple of its size. A Boolean, an Integer and a Double
    // take 0, 4 and 8 and end at 16. The total is rounded up: two Booleans need 2 bytes and get 4,
    // an Int64 and an Int16 need 10 and get 16. A given parameter moves what follows, from 8 to
    // 12. A read-write property takes no data, so the Handle after it is still at 0.
    const struct {
        std::string properties;
        std::vector<std::uint32_t> offsets;
        std::uint32_t data;
    } kCases[] = {
        {"Handle As Integer", {0}, 4},
        {"Ready As Boolean\n property Count As Integer\n property Rate As Double", {0, 4, 8}, 16},
        {"A As Boolean\n property B As Boolean", {0, 1}, 4},
        {"Total As Int64\n property Small As Int16", {0, 8}, 16},
        {"Handle As Integer | parameter 8\n property Next As Integer", {8, 12}, 16},
        {"Name As String | read-write\n property Handle As Integer", {0, 0}, 4},
    };
    for (const auto& c : kCases) {
        std::vector<interfaces::Error> errors;
        auto in = readText("library X\nclass A\n property " + c.properties + "\n", errors);
        ASSERT_TRUE(in) << c.properties << ": " << errors.at(0).message;
        std::vector<std::uint32_t> offsets;
        for (const auto& p : in->classes[0].properties) offsets.push_back(p.parameter);
        EXPECT_EQ(offsets, c.offsets) << c.properties;
        EXPECT_EQ(in->classes[0].dataSize, c.data) << c.properties;
        // Written short again: defaults stay unsaid, and read back the same.
        const std::string written = interfaces::write(*in);
        EXPECT_EQ(written.find("data "), std::string::npos) << written;
        auto again = readText(written, errors);
        ASSERT_TRUE(again);
        EXPECT_EQ(interfaces::write(*again), written);
    }
}

TEST(Placeholder, TypeNamesNoOneKnowsAreWarnedOfOnTheirLine) {
    std::vector<std::string> deliverables;  // the classes the build's generator is told of
    for (const auto& c : kDeliverableClasses) deliverables.push_back(c.name);
    std::vector<interfaces::Error> errors, warnings;
    const std::string text = "library X\nclass A\n  method f(x As Strng) As picture\n  property P As NSErrorQVX\n"
                             "  method g As B\nclass B\n";
    auto in = interfaces::read(text, errors, &warnings, deliverables);
    ASSERT_TRUE(in);
    // NSErrorQVX is no class of this text; it passes here because the deliverables' classes are
    // handed in as known. The read below leaves them out and gets a second warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].line, 3);
    EXPECT_NE(warnings[0].message.find("Strng"), std::string::npos);
    // A class of a library it is not told of is unknown too.
    warnings.clear();
    ASSERT_TRUE(interfaces::read(text, errors, &warnings));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].message.find("NSErrorQVX"), std::string::npos);
    // The deliverables' own interfaces name only types someone knows.
    for (const char* plugin : kDeliverables) {
        auto s = startPlugin(plugin);
        warnings.clear();
        ASSERT_TRUE(interfaces::read(interfaces::writeRecorded(plugin, s.host->classes(), s.host->globals()), errors,
                                     &warnings, deliverables));
        EXPECT_TRUE(warnings.empty()) << plugin << ": " << warnings.at(0).message;
    }
}

TEST(Placeholder, AnInterfaceOfALibraryTheKitWouldRefuseSaysWhy) {
    // Registered as another author's library may, though the kit would not
    // build it: two standard properties over each other.
    auto s = startPlugin("Everything");
    ASSERT_TRUE(s.library);
    // A copy, so the changes below do not reach the host's own record of the class.
    std::vector<RecordedClass> classes = {s.host->classes().front()};
    ASSERT_FALSE(classes[0].properties.empty());
    classes[0].properties[0].accessorParameter = 2;
    // Copies the property after its move to offset 2, and the copy is then put at 0. At 4 bytes
    // each they cover 2 to 5 and 0 to 3, and so share bytes 2 and 3.
    classes[0].properties.push_back(classes[0].properties[0]);
    classes[0].properties.back().accessorParameter = 0;
    const std::string written = interfaces::writeRecorded("Everything", classes, {});
    EXPECT_NE(written.find("# the kit would refuse class Shape: standard property Handle (offset 2, 4 bytes) overlaps "
                           "Handle (offset 0, 4 bytes)"),
              std::string::npos)
        << written;
}

#if defined(_WIN32)
TEST(Placeholder, TheVersionResourceSaysTheDescriptionAsTheFileDoes) {
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(checkedIn("tests/interfaces/Speech-Kit.v2.interface"), errors);
    ASSERT_TRUE(in && in->description);
    const std::string path = pluginBesideProgram("Speech-Kit.v2");
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves the vector empty for the
    // assertion below to catch.
    std::vector<char> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    // Will point into info rather than to memory of its own, so info has to stay as it is until
    // the text has been converted.
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&value), &length));
    // Room enough for any text: a UTF-16 unit becomes at most three bytes in UTF-8, and the one
    // byte more is for the NUL.
    std::string utf8(4 * length + 1, '\0');
    // The length -1 has the text converted up to and including its NUL. The count returned
    // includes that NUL, so one is taken off before the comparison.
    utf8.resize(WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                    nullptr) - 1);
    EXPECT_EQ(utf8, *in->description);
}
#endif

TEST(Placeholder, TheDocumentedSizesAreTheOnesPlacementUses) {
    const std::string doc = checkedIn("docs/INTERFACE.md");
    std::size_t at = doc.find("| Type | Bytes |");
    ASSERT_NE(at, std::string::npos);
    std::set<std::string> listed;
    // The inner search finds the end of the heading and the next one the end of the rule below it,
    // so the walk begins at the first row of types. It stops at the first line that does not start
    // with a bar.
    for (at = doc.find('\n', doc.find('\n', at) + 1) + 1; at < doc.size() && doc[at] == '|';
         at = doc.find('\n', at) + 1) {
        const std::string row = doc.substr(at, doc.find('\n', at) - at);
        // The search backwards starts before the closing bar and finds the one in front of the
        // last column. For a row ending in "| 8 |" the number is read from "8 |" and stops at the
        // blank.
        const std::uint32_t bytes = std::stoul(row.substr(row.rfind("| ", row.size() - 2) + 2));
        for (std::size_t tick = row.find('`'); tick != std::string::npos; tick = row.find('`', tick + 1)) {
            const std::size_t end = row.find('`', tick + 1);
            const std::string type = row.substr(tick + 1, end - tick - 1);
            EXPECT_EQ(storageSize(type), bytes) << type;
            listed.insert(lowered(type));
            // Moves to the closing backtick, so that the loop's next search starts behind it.
            // Otherwise the closing one would be taken for the start of another name.
            tick = end;
        }
    }
    // The other direction: the loop above shows that what the table lists is right, this that no
    // type word is absent from it. The listed names are lowered, so the names in kTypeWords have
    // to be in lower case to match.
    for (const decl::TypeWord& w : decl::kTypeWords) EXPECT_TRUE(listed.count(std::string(w.name))) << w.name;
}

}  // namespace
