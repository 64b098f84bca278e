// The typed collections: a read-only Count and an Item per index.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABRecordArrayQVXMethods[] = {
    {"Item(index as integer) as ABRecordQVX"},
};

constexpr MethodEntry kABPersonArrayQVXMethods[] = {
    {"Item(index as integer) as ABPersonQVX"},
};

constexpr MethodEntry kABGroupArrayQVXMethods[] = {
    {"Item(index as integer) as ABGroupQVX"},
};

constexpr MethodEntry kABStringArrayQVXMethods[] = {
    {"Item(index as integer) as string"},
};

}  // namespace

constinit ClassDefinition kABRecordArrayQVXClass =
    defineClass<kABRecordArrayQVXMethods, kCollectionProperties<kABRecordArrayQVXMethods>>(
        {.name = "ABRecordArrayQVX", .constructor = false});

constinit ClassDefinition kABPersonArrayQVXClass =
    defineClass<kABPersonArrayQVXMethods, kCollectionProperties<kABPersonArrayQVXMethods>>(
        {.name = "ABPersonArrayQVX", .constructor = false});

constinit ClassDefinition kABGroupArrayQVXClass =
    defineClass<kABGroupArrayQVXMethods, kCollectionProperties<kABGroupArrayQVXMethods>>(
        {.name = "ABGroupArrayQVX", .constructor = false});

constinit ClassDefinition kABStringArrayQVXClass =
    defineClass<kABStringArrayQVXMethods, kCollectionProperties<kABStringArrayQVXMethods>>(
        {.name = "ABStringArrayQVX", .constructor = false});
