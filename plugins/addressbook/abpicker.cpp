// ABPickerQVX: a view in a window for browsing and selecting groups, people
// and values. Unlike the other classes, it and all its members carry flags 0.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABPickerQVXMethods[] = {
    {"Create", 0},
    {"Properties as ABStringArrayQVX", 0},
    {"AddProperty(propertyname as String)", 0},
    {"RemoveProperty(propertyname as String)", 0},
    {.decl = "ColumnTitle(columntitle as String) as String", .flags = 0, .setter = kPlaceholder},
    {"SelectedGroups as ABGroupArrayQVX", 0},
    {"SelectedRecords as ABRecordArrayQVX", 0},
    {"SelectedIdentifiers(person as ABPersonQVX) as ABStringArrayQVX", 0},
    {"SelectedValues as ABStringArrayQVX", 0},
    {"SelectGroup(group as ABGroupQVX, ExtendSelection as boolean)", 0},
    {"SelectPerson(person as ABPersonQVX, ExtendSelection as boolean)", 0},
    {"SelectIdentifier(person as ABPersonQVX, Identifier as String, ExtendSelection as boolean)", 0},
    {"DeselectGroup(group as ABGroupQVX)", 0},
    {"DeselectPerson(person as ABPersonQVX)", 0},
    {"DeselectIdentifier(person as ABPersonQVX, Identifier as String)", 0},
    {"DeselectAll", 0},
    {"ClearSearchField", 0},
    {"EditInAddressBook", 0},
    {"SelectInAddressBook", 0},
    {"RemoveEvents", 0},
    {"InstallEvents(targetwindow as window)", 0},
};

constexpr PropertyEntry kABPickerQVXProperties[] = {
    {"Left", "Single", 0},
    {"Top", "Single", 0},
    {"Width", "Single", 0},
    {"Height", "Single", 0},
    {"Visible", "Boolean", 0},
    {"Available", "Boolean", 0, Access::ReadOnly},
    {"AllowSingleValueSelection", "Boolean", 0},
    {"AllowMultipleValueSelection", "Boolean", 0},
    {"AllowGroupSelection", "Boolean", 0},
    {"AllowMultipleSelection", "Boolean", 0},
    {"DisplayedProperty", "String", 0},
    {"Handle", "Integer", 0, Access::Standard},
};

constexpr EventEntry kABPickerQVXEvents[] = {
    {"GroupSelectionChanged"},
    {"NameSelectionChanged"},
    {"ValueSelectionChanged"},
    {"DisplayedPropertyChanged"},
    {"GroupDoubleClicked"},
    {"NameDoubleClicked"},
};

}  // namespace

constinit ClassDefinition kABPickerQVXClass =
    defineClass<kABPickerQVXMethods, kABPickerQVXProperties, kABPickerQVXEvents>(
        {.name = "ABPickerQVX", .flags = 0});
