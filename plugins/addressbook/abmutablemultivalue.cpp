// ABMutableMultiValueQVX: a multi-value whose entries can be changed.
#include "addressbook.h"

namespace {

// Only the changing operations are listed, as the reading ones come from ABMultiValueQVX. Mind the
// argument order: insertValue takes the index last, replaceValueAtIndex takes it first.
constexpr MethodEntry kABMutableMultiValueQVXMethods[] = {
    {"Constructor"},
    {"removeValueAndLabelAtIndex(index as integer) as boolean"},
    {"replaceLabelAtIndex(index as integer, label as string) as boolean"},
    {"setPrimaryIdentifier(identifier as string) as boolean"},
    {"addValue(value as Variant, label as string) as string"},
    {"insertValue(value as Variant, label as string, index as integer) as string"},
    {"replaceValueAtIndex(index as integer, value as Variant) as boolean"},
};

}  // namespace

// The superclass is linked by its name as text, so renaming ABMultiValueQVX means changing this
// string as well. The object's data stays with that class.
constinit ClassDefinition kABMutableMultiValueQVXClass = defineClass<kABMutableMultiValueQVXMethods>(
    {.name = "ABMutableMultiValueQVX", .superName = "ABMultiValueQVX", .dataSize = 0, .constructor = false,
     .destructor = false});
