// ABRecordQVX: the base of people and groups, property values by name.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABRecordQVXMethods[] = {
    {"setValue(value as variant, propertyName as string) as boolean"},
    {"valueForProperty(PropertyName as string) as variant"},
    {"uniqueId as string"},
    {"isReadOnly as boolean"},
    {"removeValueForProperty(propertyName as string) as boolean"},
};

constexpr PropertyEntry kABRecordQVXProperties[] = {
    handleProperty(),
};

}  // namespace

constinit ClassDefinition kABRecordQVXClass =
    defineClass<kABRecordQVXMethods, kABRecordQVXProperties>({.name = "ABRecordQVX"});
