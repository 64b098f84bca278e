// ABGroupQVX: a group record, with members, subgroups and parent groups.
#include "addressbook.h"

namespace {

// The parameter of addMember and removeMember is named group, but its type is ABPersonQVX;
// addSubgroup and removeSubgroup are the ones that take a group. The last entry reuses the routine
// defined beside the entry object.
constexpr MethodEntry kABGroupQVXMethods[] = {
    {"Constructor"},
    {"members as ABPersonArrayQVX"},
    {"addMember(group as ABPersonQVX) as boolean"},
    {"removeMember(group as ABPersonQVX) as boolean"},
    {"subgroups as ABGroupArrayQVX"},
    {"parentGroups as ABGroupArrayQVX"},
    {"addSubgroup(group as ABGroupQVX) as boolean"},
    {"removeSubgroup(group as ABGroupQVX) as boolean"},
    {"properties as ABStringArrayQVX"},
    {"removeProperties(properties() as string) as integer"},
    {"removeProperty(propertyName as string) as integer"},
    {"typeOfProperty(propertyName as string) as integer"},
    {"addProperty(propertyName as string, type as integer) as integer"},
    {"distributionIdentifierForProperty(propertyName as string, person as ABPersonQVX) as String"},
    {.decl = "searchElementForProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX",
     .function = routine(&searchElementForGroupProperty)},
};

}  // namespace

// The class adds no data of its own to ABRecordQVX, hence size 0 and neither hook. These hooks are
// separate from the "Constructor" in the method table, which is the one user code calls. Data
// added here would need the size and the hooks reconsidered together.
constinit ClassDefinition kABGroupQVXClass = defineClass<kABGroupQVXMethods>(
    {.name = "ABGroupQVX", .superName = "ABRecordQVX", .dataSize = 0, .constructor = false, .destructor = false});
