// The checker of what every host relies on: silent on the four deliverables
// in every host era, and naming each break of the Broken fixture with its
// class and member.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check.h"
#include "deliverables.h"
#include "golden_hosts.h"
#include "support.h"

using namespace simhost;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

std::vector<std::string> texts(const std::vector<Violation>& violations) {
    std::vector<std::string> out;
    for (const Violation& v : violations) out.push_back(v.text());
    return out;
}

std::vector<std::string> checked(const std::string& plugin, double version) {
    std::string error;
    auto report = checkLibrary(pluginBesideProgram(plugin), hostVersion(version), error);
    EXPECT_TRUE(report) << error;
    return report ? texts(report->violations) : std::vector<std::string>{};
}

// What any host sees wrong in Broken, shared methods aside.
const std::vector<std::string> kEveryEra = {
    "Outdated: version 8, not 9",
    "Outdated: reserved word 4 is 1",
    "Outdated: reserved word 15 is 2",
    "Outdated: reserved word 22 is 3",
    "Counts: property: null with count 2",
    "Counts: events given with count 0",
    "Counts: constant: count 100000 not followed",
    "Counts: shared method: count -1 not followed",
    "Accessors: property 1 \"Tagged\": reserved word 0 is not null",
    "Accessors: property 1 \"Tagged\": reserved word 8 is 5",
    "Accessors: property 2 \"HalfStandard\": StandardAccessor in the getter but not in the setter",
    "Accessors: property 3 \"Unreadable\": no getter",
    "Accessors: property 4 \"tagged\": same name as property 1 \"Tagged\"",
    "Accessors: property 5 name: null text",
    "Accessors: event 1 \"Changed\": reserved word 1 is 7",
    "Accessors: constant 1 \"kOne = 1\": reserved word 1 is 1",
    "Child: registered before its superclass Parent",
    "Child: a subclass with instance data (4 bytes)",
    "Child: a subclass with a constructor routine",
    "Child: a subclass with a destructor routine",
    "Child: a subclass with properties of its own (1)",
    "Overloads: method 2 \"F(b as INTEGER) as boolean\": same name and parameter types as method 1 \"f(a as Integer)\"",
    "Overloads: method 5 \"nothing as integer\": no function",
    "Overloads: method 6 \"broken(as integer\": declaration does not parse: column 11: expected \"as\" and the "
    "parameter's type",
    "Overloads: method 7 declaration: null text",
    "Overloads: event 1 \"Changed(x as)\": declaration does not parse: column 13: expected a parameter type",
    "Overloads: constant 1 \"kNoValue =\": declaration does not parse: column 11: expected a value",
    "Overloads: constant 3 \"ktwo = &h2\": same name as constant 2 \"kTwo = 2\"",
    // Hosts before 5.9 get a shorter list, with a setter of its own.
    "Drifting: 2 methods in three-word records but 3 in four-word ones",
    "Drifting: method 1 \"a as integer\": three-word record has another setter",
    // Routines that leave the poisoned registers of their results alone.
    "Shapes: property 1 \"Width\": does not give its result where the host reads it (the FPU stack)",
    "Shapes: method 1 \"count as integer\": does not give its result where the host reads it (eax)",
    "Shapes: method 2 \"size as double\": does not give its result where the host reads it (the FPU stack)",
    "Shapes: method 3 \"total as Int64\": does not give its result where the host reads it (edx:eax)",
    "Shapes: method 4 \"flag as boolean\": does not give its result where the host reads it (eax)",
};

TEST(Check, DeliverablesKeepEveryRuleInEveryEra) {
    for (const char* plugin : kDeliverables)
        for (const GoldenHost& host : kGoldenHosts)
            EXPECT_THAT(checked(plugin, host.version), IsEmpty()) << plugin << " " << host.name;
}

TEST(Check, NamesEachBreakWithItsClassAndMember) {
    // A modern host sees the shared methods inside the class: one has no
    // function, one repeats an instance method's signature.
    std::vector<std::string> modern = kEveryEra;
    modern.push_back("Overloads: shared method 1 \"make as Overloads\": no function");
    modern.push_back("Overloads: shared method 2 \"f(z as integer) as Overloads\": same name and parameter types as "
                     "method 1 \"f(a as Integer)\"");
    EXPECT_THAT(checked("Broken", 2020.0), UnorderedElementsAreArray(modern));

    // Older hosts see them as globals, apart from the class's methods.
    std::vector<std::string> old = kEveryEra;
    old.push_back("global 1 \"Overloads_make as Overloads\": no function");
    for (double version : {5.9, 5.8})
        EXPECT_THAT(checked("Broken", version), UnorderedElementsAreArray(old)) << version;
}

}  // namespace
