// Rostavo end to end, as a host sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "listing.h"
#include "support.h"

using namespace simhost;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

namespace {

const std::vector<std::string> kOrder = {
    "ABSearchElementQVX", "ABRecordArrayQVX", "ABRecordQVX",     "ABPersonQVX",
    "ABPersonArrayQVX",   "ABMultiValueQVX",  "ABMutableMultiValueQVX", "ABGroupQVX",
    "ABGroupArrayQVX",    "ABPickerQVX",      "ABStringArrayQVX", "ABAddressBookQVX",
};

// The twelve classes as a modern host receives them. Routines are named by
// first appearance, so a name seen twice is one routine serving two entries.
const char* const kInterface = R"(host: version 2020, all entry points
class ABSearchElementQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor r1 | destructor r2
  property Handle as Integer | flags 6 | getter standard | setter standard
  method matchesRecord(record as ABRecordQVX) as boolean | flags 4 | function r3
  method searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX | flags 4 | function r4
  constant kABSearchAnd = 0
  constant kABSearchOr = 1
class ABRecordArrayQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor none | destructor r5
  property Count as Integer | flags 4 | getter r6 | setter none
  property Handle as Integer | flags 4 | getter standard | setter standard
  method Item(index as integer) as ABRecordQVX | flags 4 | function r7
class ABRecordQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor r8 | destructor r9
  property Handle as Integer | flags 6 | getter standard | setter standard
  method setValue(value as variant, propertyName as string) as boolean | flags 4 | function r10
  method valueForProperty(PropertyName as string) as variant | flags 4 | function r11
  method uniqueId as string | flags 4 | function r12
  method isReadOnly as boolean | flags 4 | function r13
  method removeValueForProperty(propertyName as string) as boolean | flags 4 | function r14
class ABPersonQVX
  version 9 | superclass ABRecordQVX | instance data 0 | flags 4
  constructor none | destructor none
  method Constructor | flags 4 | function r15
  method Constructor(vCardData as string) | flags 4 | function r16
  method vCardRepresentation as String | flags 4 | function r17
  method parentGroups as ABGroupArrayQVX | flags 4 | function r18
  method imageData as String | flags 4 | function r19 | setter r20
  method image as NSImageQVX | flags 4 | function r21 | setter r22
  method setImageData(data as String) as boolean | flags 4 | function r20
  method ShowInAddressbook as boolean | flags 4 | function r23
  method EditInAddressbook as boolean | flags 4 | function r24
  method properties as ABStringArrayQVX | flags 4 | function r25
  method removeProperties(properties() as string) as integer | flags 4 | function r26
  method removeProperty(propertyName as string) as integer | flags 4 | function r27
  method typeOfProperty(propertyName as string) as integer | flags 4 | function r28
  method addProperty(propertyName as string, type as integer) as integer | flags 4 | function r29
  method searchElementForProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX | flags 4 | function r30
class ABPersonArrayQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor none | destructor r31
  property Count as Integer | flags 4 | getter r32 | setter none
  property Handle as Integer | flags 4 | getter standard | setter standard
  method Item(index as integer) as ABPersonQVX | flags 4 | function r33
class ABMultiValueQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor r34 | destructor r35
  property Handle as Integer | flags 6 | getter standard | setter standard
  method edit as ABMutableMultiValueQVX | flags 4 | function r36
  method copy as ABMultiValueQVX | flags 4 | function r37
  method count as integer | flags 4 | function r38
  method propertyType as integer | flags 4 | function r39
  method primaryIdentifier as string | flags 4 | function r40
  method indexForIdentifier(identifier as string) as integer | flags 4 | function r41
  method identifierAtIndex(index as integer) as string | flags 4 | function r42
  method labelAtIndex(index as integer) as string | flags 4 | function r43
  method valueAtIndex(index as integer) as variant | flags 4 | function r44
  method labelForIdentifier(identifier as string) as string | flags 4 | function r45
  method valueForIdentifier(identifier as string) as variant | flags 4 | function r46
  method valueForLabel(label as string) as variant | flags 4 | function r47
class ABMutableMultiValueQVX
  version 9 | superclass ABMultiValueQVX | instance data 0 | flags 4
  constructor none | destructor none
  method Constructor | flags 4 | function r48
  method removeValueAndLabelAtIndex(index as integer) as boolean | flags 4 | function r49
  method replaceLabelAtIndex(index as integer, label as string) as boolean | flags 4 | function r50
  method setPrimaryIdentifier(identifier as string) as boolean | flags 4 | function r51
  method addValue(value as Variant, label as string) as string | flags 4 | function r52
  method insertValue(value as Variant, label as string, index as integer) as string | flags 4 | function r53
  method replaceValueAtIndex(index as integer, value as Variant) as boolean | flags 4 | function r54
class ABGroupQVX
  version 9 | superclass ABRecordQVX | instance data 0 | flags 4
  constructor none | destructor none
  method Constructor | flags 4 | function r55
  method members as ABPersonArrayQVX | flags 4 | function r56
  method addMember(group as ABPersonQVX) as boolean | flags 4 | function r57
  method removeMember(group as ABPersonQVX) as boolean | flags 4 | function r58
  method subgroups as ABGroupArrayQVX | flags 4 | function r59
  method parentGroups as ABGroupArrayQVX | flags 4 | function r60
  method addSubgroup(group as ABGroupQVX) as boolean | flags 4 | function r61
  method removeSubgroup(group as ABGroupQVX) as boolean | flags 4 | function r62
  method properties as ABStringArrayQVX | flags 4 | function r63
  method removeProperties(properties() as string) as integer | flags 4 | function r64
  method removeProperty(propertyName as string) as integer | flags 4 | function r65
  method typeOfProperty(propertyName as string) as integer | flags 4 | function r66
  method addProperty(propertyName as string, type as integer) as integer | flags 4 | function r67
  method distributionIdentifierForProperty(propertyName as string, person as ABPersonQVX) as String | flags 4 | function r68
  method searchElementForProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX | flags 4 | function r69
class ABGroupArrayQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor none | destructor r70
  property Count as Integer | flags 4 | getter r71 | setter none
  property Handle as Integer | flags 4 | getter standard | setter standard
  method Item(index as integer) as ABGroupQVX | flags 4 | function r72
class ABPickerQVX
  version 9 | superclass none | instance data 4 | flags 0
  constructor r73 | destructor r74
  property Left as Single | flags 0 | getter r75 | setter r76
  property Top as Single | flags 0 | getter r77 | setter r78
  property Width as Single | flags 0 | getter r79 | setter r80
  property Height as Single | flags 0 | getter r81 | setter r82
  property Visible as Boolean | flags 0 | getter r83 | setter r84
  property Available as Boolean | flags 0 | getter r85 | setter none
  property AllowSingleValueSelection as Boolean | flags 0 | getter r86 | setter r87
  property AllowMultipleValueSelection as Boolean | flags 0 | getter r88 | setter r89
  property AllowGroupSelection as Boolean | flags 0 | getter r90 | setter r91
  property AllowMultipleSelection as Boolean | flags 0 | getter r92 | setter r93
  property DisplayedProperty as String | flags 0 | getter r94 | setter r95
  property Handle as Integer | flags 0 | getter standard | setter standard
  method Create | flags 0 | function r96
  method Properties as ABStringArrayQVX | flags 0 | function r97
  method AddProperty(propertyname as String) | flags 0 | function r98
  method RemoveProperty(propertyname as String) | flags 0 | function r99
  method ColumnTitle(columntitle as String) as String | flags 0 | function r100 | setter r101
  method SelectedGroups as ABGroupArrayQVX | flags 0 | function r102
  method SelectedRecords as ABRecordArrayQVX | flags 0 | function r103
  method SelectedIdentifiers(person as ABPersonQVX) as ABStringArrayQVX | flags 0 | function r104
  method SelectedValues as ABStringArrayQVX | flags 0 | function r105
  method SelectGroup(group as ABGroupQVX, ExtendSelection as boolean) | flags 0 | function r106
  method SelectPerson(person as ABPersonQVX, ExtendSelection as boolean) | flags 0 | function r107
  method SelectIdentifier(person as ABPersonQVX, Identifier as String, ExtendSelection as boolean) | flags 0 | function r108
  method DeselectGroup(group as ABGroupQVX) | flags 0 | function r109
  method DeselectPerson(person as ABPersonQVX) | flags 0 | function r110
  method DeselectIdentifier(person as ABPersonQVX, Identifier as String) | flags 0 | function r111
  method DeselectAll | flags 0 | function r112
  method ClearSearchField | flags 0 | function r113
  method EditInAddressBook | flags 0 | function r114
  method SelectInAddressBook | flags 0 | function r115
  method RemoveEvents | flags 0 | function r116
  method InstallEvents(targetwindow as window) | flags 0 | function r117
  event GroupSelectionChanged
  event NameSelectionChanged
  event ValueSelectionChanged
  event DisplayedPropertyChanged
  event GroupDoubleClicked
  event NameDoubleClicked
class ABStringArrayQVX
  version 9 | superclass none | instance data 4 | flags 4
  constructor none | destructor r118
  property Count as Integer | flags 4 | getter r119 | setter none
  property Handle as Integer | flags 4 | getter standard | setter standard
  method Item(index as integer) as string | flags 4 | function r120
class ABAddressBookQVX
  version 9 | superclass none | instance data 8 | flags 4
  constructor r121 | destructor r122
  property Handle as Integer | flags 6 | getter standard | setter standard
  method formattedAddressFromDictionary(address as Dictionary) as NSAttributedStringQVX | flags 4 | function r123
  method searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX | flags 4 | function r4
  method searchElementForGroupProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX | flags 4 | function r69
  method searchElementForPersonProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX | flags 4 | function r30
  method NewPersonWithVCardRepresentation(data as string) as ABPersonQVX | flags 4 | function r124
  method recordsMatchingSearchElement(search as ABSearchElementQVX) as ABRecordArrayQVX | flags 4 | function r125
  method addRecord(record as ABRecordQVX) as boolean | flags 4 | function r126
  method removeRecord(record as ABRecordQVX) as boolean | flags 4 | function r127
  method groups as ABGroupArrayQVX | flags 4 | function r128
  method people as ABPersonArrayQVX | flags 4 | function r129
  method setMe(moi as ABPersonQVX) | flags 4 | function r130
  method owner as ABPersonQVX | flags 4 | function r131
  method save as boolean | flags 4 | function r132
  method save(byref error as NSErrorQVX) as boolean | flags 4 | function r133
  method hasUnsavedChanges as boolean | flags 4 | function r134
  method defaultCountryCode as string | flags 4 | function r135
  method defaultNameOrdering as integer | flags 4 | function r136
  method recordClassFromUniqueId(uniqueid as string) as string | flags 4 | function r137
  method recordForUniqueId(uniqueid as string) as ABRecordQVX | flags 4 | function r138
  method LocalizedPropertyOrLabel(propertyOrLabel as string) as string | flags 4 | function r139
  event DatabaseChanged(Externally as boolean, InsertedRecords as ABStringArrayQVX, UpdatedRecords as ABStringArrayQVX, DeletedRecords as ABStringArrayQVX)
  constant kABShowAsMask = 7
  constant kABShowAsPerson = 0
  constant kABShowAsCompany = 1
  constant kABNameOrderingMask = &h70
  constant kABDefaultNameOrdering = 0
  constant kABFirstNameFirst = &h40
  constant kABLastNameFirst = &h20
  constant kABEqual = 0
  constant kABNotEqual = 1
  constant kABLessThan = 2
  constant kABLessThanOrEqual = 3
  constant kABGreaterThan = 4
  constant kABGreaterThanOrEqual = 5
  constant kABEqualCaseInsensitive = 6
  constant kABContainsSubString = 7
  constant kABContainsSubStringCaseInsensitive = 8
  constant kABPrefixMatch = 9
  constant kABPrefixMatchCaseInsensitive = 10
  constant kABBitsInBitFieldMatch = 11
  constant kABDoesNotContainSubString = 12
  constant kABDoesNotContainSubStringCaseInsensitive = 13
  constant kABNotEqualCaseInsensitive = 14
  constant kABSuffixMatch = 15
  constant kABSuffixMatchCaseInsensitive = 16
  constant kABWithinIntervalAroundToday = 17
  constant kABWithinIntervalAroundTodayYearless = 18
  constant kABNotWithinIntervalAroundToday = 19
  constant kABNotWithinIntervalAroundTodayYearless = 20
  constant kABWithinIntervalFromToday = 21
  constant kABWithinIntervalFromTodayYearless = 22
  constant kABNotWithinIntervalFromToday = 23
  constant kABNotWithinIntervalFromTodayYearless = 24
  constant kABUIDProperty = "UID"
  constant kABCreationDateProperty = "Creation"
  constant kABModificationDateProperty = "Modification"
  constant kABFirstNameProperty = "First"
  constant kABLastNameProperty = "Last"
  constant kABFirstNamePhoneticProperty = "FirstPhonetic"
  constant kABLastNamePhoneticProperty = "LastPhonetic"
  constant kABNicknameProperty = "Nickname"
  constant kABMaidenNameProperty = "MaidenName"
  constant kABBirthdayProperty = "Birthday"
  constant kABOrganizationProperty = "Organization"
  constant kABJobTitleProperty = "JobTitle"
  constant kABHomePageProperty = "HomePage"
  constant kABURLsProperty = "URLs"
  constant kABHomePageLabel = "_$!<HomePage>!$_"
  constant kABEmailProperty = "Email"
  constant kABEmailWorkLabel = "_$!<Work>!$_"
  constant kABEmailHomeLabel = "_$!<Home>!$_"
  constant kABAddressProperty = "Address"
  constant kABAddressStreetKey = "Street"
  constant kABAddressCityKey = "City"
  constant kABAddressStateKey = "State"
  constant kABAddressZIPKey = "ZIP"
  constant kABAddressCountryKey = "Country"
  constant kABAddressCountryCodeKey = "CountryCode"
  constant kABAddressHomeLabel = "_$!<Home>!$_"
  constant kABAddressWorkLabel = "_$!<Work>!$_"
  constant kABCalendarURIsProperty = "calendarURIs"
  constant kABOtherDatesProperty = "ABDate"
  constant kABAnniversaryLabel = "_$!<Anniversary>!$_"
  constant kABRelatedNamesProperty = "ABRelatedNames"
  constant kABFatherLabel = "_$!<Father>!$_"
  constant kABMotherLabel = "_$!<Mother>!$_"
  constant kABParentLabel = "_$!<Parent>!$_"
  constant kABBrotherLabel = "_$!<Brother>!$_"
  constant kABSisterLabel = "_$!<Sister>!$_"
  constant kABChildLabel = "_$!<Child>!$_"
  constant kABFriendLabel = "_$!<Friend>!$_"
  constant kABSpouseLabel = "_$!<Spouse>!$_"
  constant kABPartnerLabel = "_$!<Partner>!$_"
  constant kABAssistantLabel = "_$!<Assistant>!$_"
  constant kABManagerLabel = "_$!<Manager>!$_"
  constant kABDepartmentProperty = "ABDepartment"
  constant kABPersonFlags = "ABPersonFlags"
  constant kABPhoneProperty = "Phone"
  constant kABPhoneWorkLabel = "_$!<Work>!$_"
  constant kABPhoneHomeLabel = "_$!<Home>!$_"
  constant kABPhoneMobileLabel = "_$!<Mobile>!$_"
  constant kABPhoneMainLabel = "_$!<Main>!$_"
  constant kABPhoneHomeFAXLabel = "_$!<HomeFAX>!$_"
  constant kABPhoneWorkFAXLabel = "_$!<WorkFAX>!$_"
  constant kABPhonePagerLabel = "_$!<Pager>!$_"
  constant kABAIMInstantProperty = "AIMInstant"
  constant kABAIMWorkLabel = "_$!<Work>!$_"
  constant kABAIMHomeLabel = "_$!<Home>!$_"
  constant kABJabberInstantProperty = "JabberInstant"
  constant kABJabberWorkLabel = "_$!<Work>!$_"
  constant kABJabberHomeLabel = "_$!<Home>!$_"
  constant kABMSNInstantProperty = "MSNInstant"
  constant kABMSNWorkLabel = "_$!<Work>!$_"
  constant kABMSNHomeLabel = "_$!<Home>!$_"
  constant kABYahooInstantProperty = "YahooInstant"
  constant kABYahooWorkLabel = "_$!<Work>!$_"
  constant kABYahooHomeLabel = "_$!<Home>!$_"
  constant kABICQInstantProperty = "ICQInstant"
  constant kABICQWorkLabel = "_$!<Work>!$_"
  constant kABICQHomeLabel = "_$!<Home>!$_"
  constant kABNoteProperty = "Note"
  constant kABMiddleNameProperty = "Middle"
  constant kABMiddleNamePhoneticProperty = "MiddlePhonetic"
  constant kABTitleProperty = "Title"
  constant kABSuffixProperty = "Suffix"
  constant kABGroupNameProperty = "GroupName"
  constant kABWorkLabel = "_$!<Work>!$_"
  constant kABHomeLabel = "_$!<Home>!$_"
  constant kABOtherLabel = "_$!<Other>!$_"
)";

std::vector<std::string> classNames(const Host& host) {
    std::vector<std::string> names;
    for (const auto& c : host.classes()) names.push_back(c.name.value_or("?"));
    return names;
}

// The interface as a host of this profile lists it: below 5.9 each method
// arrives as a three-word record, without flags.
std::string expectedFor(const Profile& profile) {
    std::istringstream in(kInterface);
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << "host: " << profile.describe() << '\n';
    while (std::getline(in, line)) {
        if (profile.legacyMethods() && line.starts_with("  method ")) {
            std::size_t flags = line.find(" | flags ");
            line.replace(flags, line.find(" | function") - flags, " | legacy");
        }
        out << line << '\n';
    }
    return out.str();
}

const RecordedMethod& methodOf(const Host& host, std::string_view cls, std::string_view declaration) {
    const RecordedClass* c = host.findClass(cls);
    EXPECT_TRUE(c) << cls;
    auto m = std::find_if(c->methods.begin(), c->methods.end(),
                          [&](const RecordedMethod& m) { return m.declaration == declaration; });
    EXPECT_NE(m, c->methods.end()) << cls << " " << declaration;
    return *m;
}

constexpr const char* kSave = "save(byref error as NSErrorQVX) as boolean";

}  // namespace

TEST(Rostavo, EveryHostSeesTheTwelveClassesInOrder) {
    Profile lateClassEntry;
    lateClassEntry.offeredFromLookup[Entry::PluginRegisterClass] = 4;
    struct Case {
        const char* name;
        Profile profile;
    } cases[] = {
        {"modern", {}},
        {"before the shared-method fallback boundary", hostVersion(2006.0399)},
        {"legacy method lists", hostVersion(5.8)},
        {"no version", hostWithout({Entry::REALGetRBVersion})},
        {"no REALUnlockObject", hostWithout({Entry::REALUnlockObject})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = startPlugin("Rostavo", k.profile);
        EXPECT_EQ(listing(*s.host, {.log = false}), expectedFor(k.profile));
        EXPECT_EQ(s.host->callCount(Entry::PluginRegisterClass), 12);
        EXPECT_EQ(s.host->lookupCount(Entry::PluginRegisterMethod), 0) << "no global methods";
        EXPECT_EQ(s.host->lookupCount(Entry::REALUnlockObject), 0) << "start-up releases nothing";
    }
    // The classes the host could not take do not stop the calls after them.
    auto s = startPlugin("Rostavo", lateClassEntry);
    EXPECT_THAT(classNames(*s.host), ElementsAreArray(kOrder.begin() + 3, kOrder.end()));
}

TEST(Rostavo, RecordsHoldNothingButTheirEntries) {
    auto s = startPlugin("Rostavo");
    ASSERT_THAT(classNames(*s.host), ElementsAreArray(kOrder));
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
    EXPECT_EQ(places.size(), 139u);
}

TEST(Rostavo, MembersGiveTheirZeroValuesWithoutCallingTheHost) {
    for (double version : {2020.0, 5.8}) {
        SCOPED_TRACE(version);
        auto s = startPlugin("Rostavo", hostVersion(version));
        ASSERT_EQ(s.host->classes().size(), 12u);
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
