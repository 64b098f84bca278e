// ABSearchElementQVX: a search over records, alone or as a conjunction of children.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABSearchElementQVXMethods[] = {
    {"matchesRecord(record as ABRecordQVX) as boolean"},
    {"searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX", 4,
     routine(&searchElementForConjunction)},
};

constexpr PropertyEntry kABSearchElementQVXProperties[] = {
    {"Handle", "Integer", 6, Access::Standard},
};

constexpr ConstantEntry kABSearchElementQVXConstants[] = {
    {"kABSearchAnd = 0"},
    {"kABSearchOr = 1"},
};

}  // namespace

constinit ClassDefinition kABSearchElementQVXClass =
    defineClass<kABSearchElementQVXMethods, kABSearchElementQVXProperties, kNone, kABSearchElementQVXConstants>(
        {.name = "ABSearchElementQVX"});
