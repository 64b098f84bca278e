// NSImageRepQVX: one representation of an image. No properties, so no
// "Handle" either.
#include "image.h"

namespace {

constexpr MethodEntry kNSImageRepQVXMethods[] = {
    {"bitsPerSample as Boolean"},
    {"setBitsPerSample(value as Integer)"},
    {"pixelsWide as Boolean"},
    {"setPixelsWide(value as Integer)"},
    {"pixelsHigh as Boolean"},
    {"setPixelsHigh(value as Integer)"},
    {"setColorSpaceName(value as String)"},
    {"colorSpaceName as String"},
    {"hasAlpha as Boolean"},
    {"setAlpha(value as Boolean)"},
    {"isOpaque as Boolean"},
    {"setOpaque(value as Boolean)"},
    {"setSize(width as double, height as double)"},
    {"height as double"},
    {"width as double"},
};

}  // namespace

constinit ClassDefinition kNSImageRepQVXClass = defineClass<kNSImageRepQVXMethods>({.name = "NSImageRepQVX"});
