// ABPickerQVX: a view in a window for browsing and selecting groups, people
// and values. Unlike the other classes, it and all its members carry no flags.
#include "addressbook.h"

namespace {

// kNoFlags is repeated on each entry because leaving it out would not mean none: the entry would
// take the default flags, as in the other classes. A new method here needs it too. ColumnTitle has
// a parameter and a setter, so a title is assigned for a given column, as in ColumnTitle("x") =
// "y".
constexpr MethodEntry kABPickerQVXMethods[] = {
    {"Create", kNoFlags},
    {"Properties as ABStringArrayQVX", kNoFlags},
    {"AddProperty(propertyname as String)", kNoFlags},
    {"RemoveProperty(propertyname as String)", kNoFlags},
    {.decl = "ColumnTitle(columntitle as String) as String", .flags = kNoFlags, .setter = kPlaceholder},
    {"SelectedGroups as ABGroupArrayQVX", kNoFlags},
    {"SelectedRecords as ABRecordArrayQVX", kNoFlags},
    {"SelectedIdentifiers(person as ABPersonQVX) as ABStringArrayQVX", kNoFlags},
    {"SelectedValues as ABStringArrayQVX", kNoFlags},
    {"SelectGroup(group as ABGroupQVX, ExtendSelection as boolean)", kNoFlags},
    {"SelectPerson(person as ABPersonQVX, ExtendSelection as boolean)", kNoFlags},
    {"SelectIdentifier(person as ABPersonQVX, Identifier as String, ExtendSelection as boolean)", kNoFlags},
    {"DeselectGroup(group as ABGroupQVX)", kNoFlags},
    {"DeselectPerson(person as ABPersonQVX)", kNoFlags},
    {"DeselectIdentifier(person as ABPersonQVX, Identifier as String)", kNoFlags},
    {"DeselectAll", kNoFlags},
    {"ClearSearchField", kNoFlags},
    {"EditInAddressBook", kNoFlags},
    {"SelectInAddressBook", kNoFlags},
    {"RemoveEvents", kNoFlags},
    {"InstallEvents(targetwindow as window)", kNoFlags},
};

// Name and type are separate texts here, unlike the single declaration of a method. Available
// alone states its access, read-only; the others keep the default. The handle's helper needs
// kNoFlags passed in, or it would bring the default flags.
constexpr PropertyEntry kABPickerQVXProperties[] = {
    {"Left", "Single", kNoFlags},
    {"Top", "Single", kNoFlags},
    {"Width", "Single", kNoFlags},
    {"Height", "Single", kNoFlags},
    {"Visible", "Boolean", kNoFlags},
    {"Available", "Boolean", kNoFlags, Access::ReadOnly},
    {"AllowSingleValueSelection", "Boolean", kNoFlags},
    {"AllowMultipleValueSelection", "Boolean", kNoFlags},
    {"AllowGroupSelection", "Boolean", kNoFlags},
    {"AllowMultipleSelection", "Boolean", kNoFlags},
    {"DisplayedProperty", "String", kNoFlags},
    handleProperty(kNoFlags),
};

// These events carry no arguments, so a handler has to ask the picker for the new state, for
// example SelectedGroups after GroupSelectionChanged.
constexpr EventEntry kABPickerQVXEvents[] = {
    {"GroupSelectionChanged"},
    {"NameSelectionChanged"},
    {"ValueSelectionChanged"},
    {"DisplayedPropertyChanged"},
    {"GroupDoubleClicked"},
    {"NameDoubleClicked"},
};

}  // namespace

// The class has flags of its own, apart from those of its members, so kNoFlags is given once more.
// No constants table is passed, so that template argument is left out.
constinit ClassDefinition kABPickerQVXClass =
    defineClass<kABPickerQVXMethods, kABPickerQVXProperties, kABPickerQVXEvents>(
        {.name = "ABPickerQVX", .flags = kNoFlags});
