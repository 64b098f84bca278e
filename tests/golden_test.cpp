// What each deliverable shows a host, compared exactly with the listings in
// tests/golden, and the interface reference in docs compared with what the
// libraries give now. Both targets compare with the same files, so a .dll
// lists exactly as its .so does. scripts/regenerate-golden.sh rewrites them
// for review.
#include <gtest/gtest.h>

#include <cctype>

#include "checked_in.h"
#include "deliverables.h"
#include "golden_hosts.h"
#include "inspection.h"
#include "reference.h"
#include "listing.h"
#include "support.h"

using namespace simhost;

namespace {

// The routine names ("r12") in the order they appear.
std::vector<std::string> routineNames(const std::string& text) {
    auto word = [&](std::size_t i) { return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'r' || (i && word(i - 1)) || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
        std::size_t end = i + 1;
        while (std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (!word(end)) out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

TEST(Golden, ListingsInEveryEra) {
    for (const char* plugin : kDeliverables) {
        for (const GoldenHost& host : kGoldenHosts) {
            auto s = startPlugin(plugin, hostVersion(host.version));
            expectAsCheckedIn(std::string("tests/golden/") + plugin + "." + host.name + ".txt",
                              inspection::textListing(plugin, *s.host));
        }
    }
}

TEST(Golden, ReferenceIsCurrent) {
    std::vector<std::string> paths;
    for (const char* plugin : kDeliverables) paths.push_back(pluginBesideProgram(plugin));
    std::string error;
    // The page is the inspector's reference and the project's note on it.
    expectAsCheckedIn("docs/reference.md",
                      inspection::reference(paths, error) + checkedIn("tests/golden/reference-note.md"));
    EXPECT_EQ(error, "");
}

TEST(Golden, JsonNamesRoutinesAsTheTextDoesAndHoldsNoAddress) {
    // The deliverables hold entries that share routines and, on an old host,
    // globals that share their routine with nothing else in the listing.
    for (const char* plugin : kDeliverables) {
        for (const GoldenHost& host : kGoldenHosts) {
            SCOPED_TRACE(std::string(plugin) + " " + host.name);
            auto first = startPlugin(plugin, hostVersion(host.version));
            auto second = startPlugin(plugin, hostVersion(host.version));
            ASSERT_NE(first.library->base(), second.library->base());
            const std::string json = inspection::jsonListing(plugin, *first.host).dump(2);
            EXPECT_EQ(json, inspection::jsonListing(plugin, *second.host).dump(2)) << "a load address got in";
            auto names = routineNames(json);
            EXPECT_FALSE(names.empty());
            EXPECT_EQ(names, routineNames(inspection::textListing(plugin, *first.host)));
        }
    }
}

// The text and the JSON print one walk: for a call of every entry point,
// what the JSON gives beside the name is what the text's line adds, the
// object an unlock is handed among it.
TEST(Listing, TextAndJsonGiveWhatEveryCallNames) {
    Recording r;
    r.classes.emplace_back().name = "Thing";
    r.globals.emplace_back().declaration = "Count() as Integer";
    for (Entry e : kEntries) r.log.push_back({Event::Type::Call, e, std::nullopt, false, 0, {}});
    r.log.push_back({Event::Type::Call, Entry::REALUnlockObject, std::nullopt, false, 123, {}});
    const std::string text = listing(r);
    const std::string log = text.substr(text.find("log\n") + 4);
    const auto json = inspection::jsonListing("Thing", r)["log"];
    ASSERT_EQ(json.size(), r.log.size());
    std::string fromJson;
    for (const auto& e : json) {
        fromJson += "  call " + e["name"].get<std::string>();
        for (const auto& [key, value] : e.items())
            if (key != "event" && key != "name") fromJson += " " + (value.is_string() ? value.get<std::string>() : value.dump());
        fromJson += "\n";
    }
    EXPECT_EQ(log, fromJson);
    EXPECT_NE(log.find("  call PluginRegisterClass Thing\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  call REALUnlockObject 123\n"), std::string::npos) << log;
}

}  // namespace
