// ABMultiValueQVX: labelled entries of one property, one of them primary.
#include "addressbook.h"

namespace {

// Entries are reached by position or by identifier, and indexForIdentifier and identifierAtIndex
// convert between the two. None of these methods changes an entry; edit leads to the mutable class
// for that.
constexpr MethodEntry kABMultiValueQVXMethods[] = {
    {"edit as ABMutableMultiValueQVX"},
    {"copy as ABMultiValueQVX"},
    {"count as integer"},
    {"propertyType as integer"},
    {"primaryIdentifier as string"},
    {"indexForIdentifier(identifier as string) as integer"},
    {"identifierAtIndex(index as integer) as string"},
    {"labelAtIndex(index as integer) as string"},
    {"valueAtIndex(index as integer) as variant"},
    {"labelForIdentifier(identifier as string) as string"},
    {"valueForIdentifier(identifier as string) as variant"},
    {"valueForLabel(label as string) as variant"},
};

// Declared on the base class, so ABMutableMultiValueQVX inherits it and lists no property table.
constexpr PropertyEntry kABMultiValueQVXProperties[] = {
    handleProperty(),
};

}  // namespace

// With no superName this is a root class, and its data size and hooks stay at their defaults.
constinit ClassDefinition kABMultiValueQVXClass =
    defineClass<kABMultiValueQVXMethods, kABMultiValueQVXProperties>({.name = "ABMultiValueQVX"});
