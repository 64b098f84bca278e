// NSImageRepArrayQVX: the read-only collection of image representations.
#include "image.h"

namespace {

constexpr MethodEntry kNSImageRepArrayQVXMethods[] = {
    {"Item(index as integer) as NSImageRepQVX"},
};

}  // namespace

constinit ClassDefinition kNSImageRepArrayQVXClass =
    defineClass<kNSImageRepArrayQVXMethods, kCollectionProperties<kNSImageRepArrayQVXMethods>>(
        {.name = "NSImageRepArrayQVX", .constructor = false});
