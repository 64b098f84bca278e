// The typed collections: a read-only Count and an Item per index.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABRecordArrayQVXMethods[] = {
    {"Item(index as integer) as ABRecordQVX"},
};

constexpr PropertyEntry kABRecordArrayQVXProperties[] = {
    {"Count", "Integer", 4, Access::ReadOnly},
    {"Handle", "Integer", 4, Access::Standard},
};

constexpr MethodEntry kABPersonArrayQVXMethods[] = {
    {"Item(index as integer) as ABPersonQVX"},
};

constexpr PropertyEntry kABPersonArrayQVXProperties[] = {
    {"Count", "Integer", 4, Access::ReadOnly},
    {"Handle", "Integer", 4, Access::Standard},
};

constexpr MethodEntry kABGroupArrayQVXMethods[] = {
    {"Item(index as integer) as ABGroupQVX"},
};

constexpr PropertyEntry kABGroupArrayQVXProperties[] = {
    {"Count", "Integer", 4, Access::ReadOnly},
    {"Handle", "Integer", 4, Access::Standard},
};

constexpr MethodEntry kABStringArrayQVXMethods[] = {
    {"Item(index as integer) as string"},
};

constexpr PropertyEntry kABStringArrayQVXProperties[] = {
    {"Count", "Integer", 4, Access::ReadOnly},
    {"Handle", "Integer", 4, Access::Standard},
};

}  // namespace

constinit ClassDefinition kABRecordArrayQVXClass = defineClass<kABRecordArrayQVXMethods, kABRecordArrayQVXProperties>(
    {.name = "ABRecordArrayQVX", .constructor = false});

constinit ClassDefinition kABPersonArrayQVXClass = defineClass<kABPersonArrayQVXMethods, kABPersonArrayQVXProperties>(
    {.name = "ABPersonArrayQVX", .constructor = false});

constinit ClassDefinition kABGroupArrayQVXClass = defineClass<kABGroupArrayQVXMethods, kABGroupArrayQVXProperties>(
    {.name = "ABGroupArrayQVX", .constructor = false});

constinit ClassDefinition kABStringArrayQVXClass = defineClass<kABStringArrayQVXMethods, kABStringArrayQVXProperties>(
    {.name = "ABStringArrayQVX", .constructor = false});
