// ABAddressBookQVX: the entry object, with the interface's constants and a
// change event.
#include "addressbook.h"

// The conjunction and the children that the declaration names are not read here: the result is nil
// whatever was passed, so a caller has to test it before using it. It stands outside the unnamed
// namespace, as do the two routines after it, and those two need to: the group and person classes
// bind them from their own sources.
REALobject RBCALL searchElementForConjunction() {
    PLUGIN_TRACE(trace::called<&searchElementForConjunction>());
    return nullptr;
}
// Bound under two names: searchElementForGroupProperty on the entry object and
// searchElementForProperty on ABGroupQVX. Both texts declare the same five parameters and the same
// result, which lets one routine stand behind them, so a change to one text must be made in the
// other too. A search with comparison 0 (kABEqual) and one with 7 (kABContainsSubString) both end
// in nil.
REALobject RBCALL searchElementForGroupProperty() {
    PLUGIN_TRACE(trace::called<&searchElementForGroupProperty>());
    return nullptr;
}
// The person counterpart, shared in the same way with searchElementForProperty on ABPersonQVX. It
// is kept apart from the group routine although both return nil, so each has its own address for
// the trace call and either can change without touching the other class.
REALobject RBCALL searchElementForPersonProperty() {
    PLUGIN_TRACE(trace::called<&searchElementForPersonProperty>());
    return nullptr;
}

namespace {

// Nothing is saved, and no error object is made: the caller's variable only
// gives up the object it held.
bool RBCALL saveWithError(REALobject, REALobject* error) {
    // This has to come before the release below, because the text describes the variable as it
    // arrived. Traced afterwards, a variable that came in holding an object would already be nil
    // and be reported as having held nil. The address is tested before it is followed, so a null
    // address picks the first text and is not read through.
    PLUGIN_TRACE(trace::called<&saveWithError>(nullptr, !error   ? "; no variable given"
                                                       : *error ? "; the variable held an object, now released and nil"
                                                                : "; the variable held nil"));
    // A null address is outside the host's protocol; it is left alone.
    if (error && *error) {
        // The variable owns one reference to its object, and that reference is given up here. The
        // pointer must still be in the variable for this call, so clearing comes second; without
        // the clearing, the variable would keep a reference it no longer owns, and the host would
        // release it again later. For an object held twice, the other holder keeps its reference.
        HostUnlockObject(*error);
        *error = nullptr;
    }
    // The result is the same on each path: null address, nil variable or released object. A nil
    // error therefore does not mean that the save succeeded; the caller has to go by the boolean.
    return false;
}

// An entry with only a text leaves its flags, routine and setter at their defaults. The four that
// name a routine use designated initializers because the flags come second in an entry: a routine
// written there by position would land in the wrong field. The two save entries are overloads told
// apart by their parameters, and just the one with the byref error is bound to saveWithError,
// whose REALobject* matches that byref parameter.
constexpr MethodEntry kABAddressBookQVXMethods[] = {
    {"formattedAddressFromDictionary(address as Dictionary) as NSAttributedStringQVX"},
    {.decl = "searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX",
     .function = routine(&searchElementForConjunction)},
    {.decl = "searchElementForGroupProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX",
     .function = routine(&searchElementForGroupProperty)},
    {.decl = "searchElementForPersonProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX",
     .function = routine(&searchElementForPersonProperty)},
    {"NewPersonWithVCardRepresentation(data as string) as ABPersonQVX"},
    {"recordsMatchingSearchElement(search as ABSearchElementQVX) as ABRecordArrayQVX"},
    {"addRecord(record as ABRecordQVX) as boolean"},
    {"removeRecord(record as ABRecordQVX) as boolean"},
    {"groups as ABGroupArrayQVX"},
    {"people as ABPersonArrayQVX"},
    {"setMe(moi as ABPersonQVX)"},
    {"owner as ABPersonQVX"},
    {"save as boolean"},
    {.decl = "save(byref error as NSErrorQVX) as boolean", .function = routine(&saveWithError)},
    {"hasUnsavedChanges as boolean"},
    {"defaultCountryCode as string"},
    {"defaultNameOrdering as integer"},
    {"recordClassFromUniqueId(uniqueid as string) as string"},
    {"recordForUniqueId(uniqueid as string) as ABRecordQVX"},
    {"LocalizedPropertyOrLabel(propertyOrLabel as string) as string"},
};

// Called without an argument, so the property takes the default flags; ABPickerQVX passes kNoFlags
// to the same helper instead.
constexpr PropertyEntry kABAddressBookQVXProperties[] = {
    handleProperty(),
};

// An event entry is a text alone, with no routine beside it, since the code that answers an event
// belongs to the user's program. The text has no result type, so a handler gives nothing back. The
// three record lists are declared as ABStringArrayQVX objects, not as string arrays.
constexpr EventEntry kABAddressBookQVXEvents[] = {
    {"DatabaseChanged(Externally as boolean, InsertedRecords as ABStringArrayQVX, UpdatedRecords as ABStringArrayQVX, DeletedRecords as ABStringArrayQVX)"},
};

// Display flags and name orderings, search comparisons, then property names,
// labels and address keys. Labels that share a value are still constants of
// their own.
constexpr ConstantEntry kABAddressBookQVXConstants[] = {
    {"kABShowAsMask = 7"},
    {"kABShowAsPerson = 0"},
    {"kABShowAsCompany = 1"},
    {"kABNameOrderingMask = &h70"},
    {"kABDefaultNameOrdering = 0"},
    {"kABFirstNameFirst = &h40"},
    {"kABLastNameFirst = &h20"},
    {"kABEqual = 0"},
    {"kABNotEqual = 1"},
    {"kABLessThan = 2"},
    {"kABLessThanOrEqual = 3"},
    {"kABGreaterThan = 4"},
    {"kABGreaterThanOrEqual = 5"},
    {"kABEqualCaseInsensitive = 6"},
    {"kABContainsSubString = 7"},
    {"kABContainsSubStringCaseInsensitive = 8"},
    {"kABPrefixMatch = 9"},
    {"kABPrefixMatchCaseInsensitive = 10"},
    {"kABBitsInBitFieldMatch = 11"},
    {"kABDoesNotContainSubString = 12"},
    {"kABDoesNotContainSubStringCaseInsensitive = 13"},
    {"kABNotEqualCaseInsensitive = 14"},
    {"kABSuffixMatch = 15"},
    {"kABSuffixMatchCaseInsensitive = 16"},
    {"kABWithinIntervalAroundToday = 17"},
    {"kABWithinIntervalAroundTodayYearless = 18"},
    {"kABNotWithinIntervalAroundToday = 19"},
    {"kABNotWithinIntervalAroundTodayYearless = 20"},
    {"kABWithinIntervalFromToday = 21"},
    {"kABWithinIntervalFromTodayYearless = 22"},
    {"kABNotWithinIntervalFromToday = 23"},
    {"kABNotWithinIntervalFromTodayYearless = 24"},
    {"kABUIDProperty = \"UID\""},
    {"kABCreationDateProperty = \"Creation\""},
    {"kABModificationDateProperty = \"Modification\""},
    {"kABFirstNameProperty = \"First\""},
    {"kABLastNameProperty = \"Last\""},
    {"kABFirstNamePhoneticProperty = \"FirstPhonetic\""},
    {"kABLastNamePhoneticProperty = \"LastPhonetic\""},
    {"kABNicknameProperty = \"Nickname\""},
    {"kABMaidenNameProperty = \"MaidenName\""},
    {"kABBirthdayProperty = \"Birthday\""},
    {"kABOrganizationProperty = \"Organization\""},
    {"kABJobTitleProperty = \"JobTitle\""},
    {"kABHomePageProperty = \"HomePage\""},
    {"kABURLsProperty = \"URLs\""},
    {"kABHomePageLabel = \"_$!<HomePage>!$_\""},
    {"kABEmailProperty = \"Email\""},
    {"kABEmailWorkLabel = \"_$!<Work>!$_\""},
    {"kABEmailHomeLabel = \"_$!<Home>!$_\""},
    {"kABAddressProperty = \"Address\""},
    {"kABAddressStreetKey = \"Street\""},
    {"kABAddressCityKey = \"City\""},
    {"kABAddressStateKey = \"State\""},
    {"kABAddressZIPKey = \"ZIP\""},
    {"kABAddressCountryKey = \"Country\""},
    {"kABAddressCountryCodeKey = \"CountryCode\""},
    {"kABAddressHomeLabel = \"_$!<Home>!$_\""},
    {"kABAddressWorkLabel = \"_$!<Work>!$_\""},
    {"kABCalendarURIsProperty = \"calendarURIs\""},
    {"kABOtherDatesProperty = \"ABDate\""},
    {"kABAnniversaryLabel = \"_$!<Anniversary>!$_\""},
    {"kABRelatedNamesProperty = \"ABRelatedNames\""},
    {"kABFatherLabel = \"_$!<Father>!$_\""},
    {"kABMotherLabel = \"_$!<Mother>!$_\""},
    {"kABParentLabel = \"_$!<Parent>!$_\""},
    {"kABBrotherLabel = \"_$!<Brother>!$_\""},
    {"kABSisterLabel = \"_$!<Sister>!$_\""},
    {"kABChildLabel = \"_$!<Child>!$_\""},
    {"kABFriendLabel = \"_$!<Friend>!$_\""},
    {"kABSpouseLabel = \"_$!<Spouse>!$_\""},
    {"kABPartnerLabel = \"_$!<Partner>!$_\""},
    {"kABAssistantLabel = \"_$!<Assistant>!$_\""},
    {"kABManagerLabel = \"_$!<Manager>!$_\""},
    {"kABDepartmentProperty = \"ABDepartment\""},
    {"kABPersonFlags = \"ABPersonFlags\""},
    {"kABPhoneProperty = \"Phone\""},
    {"kABPhoneWorkLabel = \"_$!<Work>!$_\""},
    {"kABPhoneHomeLabel = \"_$!<Home>!$_\""},
    {"kABPhoneMobileLabel = \"_$!<Mobile>!$_\""},
    {"kABPhoneMainLabel = \"_$!<Main>!$_\""},
    {"kABPhoneHomeFAXLabel = \"_$!<HomeFAX>!$_\""},
    {"kABPhoneWorkFAXLabel = \"_$!<WorkFAX>!$_\""},
    {"kABPhonePagerLabel = \"_$!<Pager>!$_\""},
    {"kABAIMInstantProperty = \"AIMInstant\""},
    {"kABAIMWorkLabel = \"_$!<Work>!$_\""},
    {"kABAIMHomeLabel = \"_$!<Home>!$_\""},
    {"kABJabberInstantProperty = \"JabberInstant\""},
    {"kABJabberWorkLabel = \"_$!<Work>!$_\""},
    {"kABJabberHomeLabel = \"_$!<Home>!$_\""},
    {"kABMSNInstantProperty = \"MSNInstant\""},
    {"kABMSNWorkLabel = \"_$!<Work>!$_\""},
    {"kABMSNHomeLabel = \"_$!<Home>!$_\""},
    {"kABYahooInstantProperty = \"YahooInstant\""},
    {"kABYahooWorkLabel = \"_$!<Work>!$_\""},
    {"kABYahooHomeLabel = \"_$!<Home>!$_\""},
    {"kABICQInstantProperty = \"ICQInstant\""},
    {"kABICQWorkLabel = \"_$!<Work>!$_\""},
    {"kABICQHomeLabel = \"_$!<Home>!$_\""},
    {"kABNoteProperty = \"Note\""},
    {"kABMiddleNameProperty = \"Middle\""},
    {"kABMiddleNamePhoneticProperty = \"MiddlePhonetic\""},
    {"kABTitleProperty = \"Title\""},
    {"kABSuffixProperty = \"Suffix\""},
    {"kABGroupNameProperty = \"GroupName\""},
    {"kABWorkLabel = \"_$!<Work>!$_\""},
    {"kABHomeLabel = \"_$!<Home>!$_\""},
    {"kABOtherLabel = \"_$!<Other>!$_\""},
};

}  // namespace

// The tables are template arguments, so each must be a constant with static storage, and their
// order is fixed: methods, properties, events, constants. constinit has the record built at
// compile time, so it is ready before any start-up code runs, whatever the order of the sources.
// It is not const, because starting the plug-in changes such records in place. It has external
// linkage, so that code outside this source can refer to it.
constinit ClassDefinition kABAddressBookQVXClass =
    defineClass<kABAddressBookQVXMethods, kABAddressBookQVXProperties, kABAddressBookQVXEvents,
                kABAddressBookQVXConstants>({.name = "ABAddressBookQVX", .dataSize = 8});
