// ABSearchElementQVX: a search over records, alone or as a conjunction of children.
#include "addressbook.h"

namespace {

constexpr MethodEntry kABSearchElementQVXMethods[] = {
    {"matchesRecord(record as ABRecordQVX) as boolean"},
    {.decl = "searchElementForConjunction(conjunction as integer, children() as ABSearchElementQVX) as ABSearchElementQVX",
     .function = routine(&searchElementForConjunction)},
};

constexpr PropertyEntry kABSearchElementQVXProperties[] = {
    handleProperty(),
};

constexpr ConstantEntry kABSearchElementQVXConstants[] = {
    {"kABSearchAnd = 0"},
    {"kABSearchOr = 1"},
};

}  // namespace

constinit ClassDefinition kABSearchElementQVXClass =
    defineClass<kABSearchElementQVXMethods, kABSearchElementQVXProperties, kNone, kABSearchElementQVXConstants>(
        {.name = "ABSearchElementQVX"});
