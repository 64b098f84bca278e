// NSImageQVX: an image with its representations. Four "Constructor"
// overloads hand their arguments to the matching init method.
#include <cstddef>
#include <iterator>
#include <string_view>

#include "image.h"

// Called only from constant evaluation, where calling it fails the build.
void noSuchImageMethod();

namespace {

// Forwarding constructors: they call the init routines in the registered
// records, so they need the table and the table needs them.
void RBCALL constructWithPicture(REALobject self, REALobject image, REALobject mask);
void RBCALL constructWithData(REALobject self, REALstring data);
void RBCALL constructWithSize(REALobject self, double width, double height);
void RBCALL constructWithFile(REALobject self, REALobject file);

constexpr MethodEntry kNSImageQVXMethods[] = {
    {"addRepresentation(img as NSImageRepQVX)", 0},
    {"removeRepresentation(img as NSImageRepQVX)", 0},
    {.decl = "backgroundColor as variant", .flags = 0, .setter = kPlaceholder},
    {"CopyPicture as picture", 0},
    {"CopyMask as picture", 0},
    {"CopyPictureWithMask as picture", 0},
    {"imageByScalingToSize(width as double, height as double) as NSImageQVX"},
    {"imageByFadingToFraction(fraction as double) as NSImageQVX"},
    {"imageByScalingToSize(width as double, height as double, fraction as double) as NSImageQVX"},
    {"imageByScalingToSize(width as double, height as double, fraction as double, flip as boolean, proportionally as boolean) as NSImageQVX"},
    {"GIFRepresentation as String"},
    {"BMPRepresentation as String"},
    {"PNGRepresentation as String"},
    {"JPEGRepresentation as String"},
    {"JPEGRepresentationWithCompressionFactor(factor as double) as String"},
    {"Constructor(image as Picture, mask as picture=nil)", 0, routine(&constructWithPicture)},
    {"Constructor(data as string)", 4, routine(&constructWithData)},
    {"Constructor(width as double, height as double)", 4, routine(&constructWithSize)},
    {"Constructor"},
    {"Constructor(file as folderitem)", 4, routine(&constructWithFile)},
    {"RepresentationHeight(index as integer) as integer"},
    {"RepresentationWidth(index as integer) as integer"},
    {"representations as NSImageRepQVX"},
    {"MinimumPixelWidth as integer"},
    {"MinimumPixelHeight as integer"},
    {"MaximumPixelWidth as integer"},
    {"MaximumPixelHeight as integer"},
    {"RepresentationsCount as Integer"},
    {"setCacheDepthMatchesImageDepth(value as Boolean)"},
    {"cacheDepthMatchesImageDepth as Boolean"},
    {"setUsesEPSOnResolutionMismatch(value as Boolean)"},
    {"usesEPSOnResolutionMismatch as Boolean"},
    {"setPrefersColorMatch(value as Boolean)"},
    {"prefersColorMatch as Boolean"},
    {"TIFFRepresentation as String"},
    {"TIFFRepresentationUsingCompression(comp as integer, factor as double) as String"},
    {"setMatchesOnMultipleResolution(value as Boolean)"},
    {"matchesOnMultipleResolution as Boolean"},
    {"setCachedSeparately(value as Boolean)"},
    {"isCachedSeparately as Boolean"},
    {"setDataRetained(value as Boolean)"},
    {"isDataRetained as Boolean"},
    {"setScalesWhenResized(value as Boolean)"},
    {"scalesWhenResized as Boolean"},
    {"setName(value as String) as Boolean"},
    {"name as String"},
    {"setSize(width as double, height as double)"},
    {"setFlipped(value as Boolean)"},
    {"isFlipped as Boolean"},
    {"isValid as Boolean"},
    {"height as double"},
    {"width as double"},
    {"initWithContentsOfURL(file as folderitem) as boolean"},
    {"initWithContentsOfURL(url as string) as boolean"},
    {"initWithData(data as string) as boolean"},
    {"initWithPicture(img as picture, mask as picture=nil) as boolean", 0},
    {"initWithSize(width as double, height as double) as boolean"},
    {"DrawIntoCGContextAtPoint(cgcontext as integer, x as double, y as double, sx as double, sy as double, SourceW as double, SourceH as double, operation as integer, fraction as double) as boolean"},
    {"DrawIntoCGContextAtRect(cgcontext as integer, x as double, y as double, w as double, h as double, SourceX as double, SourceY as double, SourceW as double, SourceH as double, operation as integer, fraction as double) as boolean"},
};

constexpr PropertyEntry kNSImageQVXProperties[] = {
    {"Handle", "Integer", 6, Access::Standard},
};

constexpr MethodEntry kNSImageQVXSharedMethods[] = {
    {"imageNamed(name as string) as NSImageQVX", 0},
};

// The position of an entry in the method list, found by its declaration, so
// a constructor cannot drift onto another init entry.
consteval std::size_t methodIndex(std::string_view declaration) {
    for (std::size_t i = 0; i < std::size(kNSImageQVXMethods); ++i)
        if (kNSImageQVXMethods[i].decl == declaration) return i;
    noSuchImageMethod();
    return 0;
}

// The routine the host calls for that init entry, read when the constructor
// runs, typed as the host calls it.
template <std::size_t Index, class Fn>
Fn* initRoutine() {
    return hostCall<Fn>(tables::records<kNSImageQVXMethods>[Index].function);
}

// The init routines' Boolean is dropped: a constructor has no result.
void RBCALL constructWithPicture(REALobject self, REALobject image, REALobject mask) {
    constexpr std::size_t init = methodIndex("initWithPicture(img as picture, mask as picture=nil) as boolean");
    initRoutine<init, bool RBCALL(REALobject, REALobject, REALobject)>()(self, image, mask);
}

void RBCALL constructWithData(REALobject self, REALstring data) {
    constexpr std::size_t init = methodIndex("initWithData(data as string) as boolean");
    initRoutine<init, bool RBCALL(REALobject, REALstring)>()(self, data);
}

void RBCALL constructWithSize(REALobject self, double width, double height) {
    constexpr std::size_t init = methodIndex("initWithSize(width as double, height as double) as boolean");
    initRoutine<init, bool RBCALL(REALobject, double, double)>()(self, width, height);
}

void RBCALL constructWithFile(REALobject self, REALobject file) {
    constexpr std::size_t init = methodIndex("initWithContentsOfURL(file as folderitem) as boolean");
    initRoutine<init, bool RBCALL(REALobject, REALobject)>()(self, file);
}

}  // namespace

constinit ClassDefinition kNSImageQVXClass =
    defineClass<kNSImageQVXMethods, kNSImageQVXProperties, kNone, kNone, kNSImageQVXSharedMethods>(
        {.name = "NSImageQVX"});
