// NSImageRepArrayQVX: the read-only collection of image representations.
#include "image.h"

namespace {

constexpr MethodEntry kNSImageRepArrayQVXMethods[] = {
    {"Item(index as integer) as NSImageRepQVX"},
};

constexpr PropertyEntry kNSImageRepArrayQVXProperties[] = {
    {"Count", "Integer", 4, Access::ReadOnly},
    {"Handle", "Integer", 4, Access::Standard},
};

}  // namespace

constinit ClassDefinition kNSImageRepArrayQVXClass =
    defineClass<kNSImageRepArrayQVXMethods, kNSImageRepArrayQVXProperties>(
        {.name = "NSImageRepArrayQVX", .constructor = false});
