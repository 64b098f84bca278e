// NSImageQVX: an image with its representations. Four "Constructor"
// overloads hand their arguments to the matching init method.
#include <cstddef>
#include <iterator>
#include <string_view>

#include "image.h"

// Called only from constant evaluation, where calling it fails the build.
void noSuchImageMethod();

namespace {

// A constructor that hands its arguments to the init entry of this
// declaration. Its parameters are the init entry's, and the table checks
// them against the constructor's own declaration. It calls the init routine
// in the registered records, so it is declared before the table and defined
// after it.
template <decl::Text Init, class Parameters = ParameterTypes<Init>> struct Forward;
template <decl::Text Init, class... P> struct Forward<Init, TypeList<P...>> {
    static void RBCALL construct(REALobject self, P... arguments);
};

template <decl::Text Init>
consteval RoutineChoice forwardTo() {
    return routine(&Forward<Init>::construct);
}

constexpr MethodEntry kNSImageQVXMethods[] = {
    {"addRepresentation(img as NSImageRepQVX)", kNoFlags},
    {"removeRepresentation(img as NSImageRepQVX)", kNoFlags},
    {.decl = "backgroundColor as variant", .flags = kNoFlags, .setter = kPlaceholder},
    {"CopyPicture as picture", kNoFlags},
    {"CopyMask as picture", kNoFlags},
    {"CopyPictureWithMask as picture", kNoFlags},
    {"imageByScalingToSize(width as double, height as double) as NSImageQVX"},
    {"imageByFadingToFraction(fraction as double) as NSImageQVX"},
    {"imageByScalingToSize(width as double, height as double, fraction as double) as NSImageQVX"},
    {"imageByScalingToSize(width as double, height as double, fraction as double, flip as boolean, proportionally as boolean) as NSImageQVX"},
    {"GIFRepresentation as String"},
    {"BMPRepresentation as String"},
    {"PNGRepresentation as String"},
    {"JPEGRepresentation as String"},
    {"JPEGRepresentationWithCompressionFactor(factor as double) as String"},
    {.decl = "Constructor(image as Picture, mask as picture=nil)", .flags = kNoFlags,
     .function = forwardTo<"initWithPicture(img as picture, mask as picture=nil) as boolean">()},
    {.decl = "Constructor(data as string)", .function = forwardTo<"initWithData(data as string) as boolean">()},
    {.decl = "Constructor(width as double, height as double)",
     .function = forwardTo<"initWithSize(width as double, height as double) as boolean">()},
    {"Constructor"},
    {.decl = "Constructor(file as folderitem)",
     .function = forwardTo<"initWithContentsOfURL(file as folderitem) as boolean">()},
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
    {"initWithPicture(img as picture, mask as picture=nil) as boolean", kNoFlags},
    {"initWithSize(width as double, height as double) as boolean"},
    {"DrawIntoCGContextAtPoint(cgcontext as integer, x as double, y as double, sx as double, sy as double, SourceW as double, SourceH as double, operation as integer, fraction as double) as boolean"},
    {"DrawIntoCGContextAtRect(cgcontext as integer, x as double, y as double, w as double, h as double, SourceX as double, SourceY as double, SourceW as double, SourceH as double, operation as integer, fraction as double) as boolean"},
};

constexpr PropertyEntry kNSImageQVXProperties[] = {
    handleProperty(),
};

constexpr MethodEntry kNSImageQVXSharedMethods[] = {
    {"imageNamed(name as string) as NSImageQVX", kNoFlags},
};

// The position of an entry in the method list, found by its declaration, so
// a constructor cannot drift onto another init entry.
consteval std::size_t methodIndex(std::string_view declaration) {
    for (std::size_t i = 0; i < std::size(kNSImageQVXMethods); ++i)
        if (kNSImageQVXMethods[i].decl == declaration) return i;
    noSuchImageMethod();
    return 0;
}

// The init routine is read from its record when the constructor runs, and
// called through the init entry's declared result, which is dropped: a
// constructor has none.
template <decl::Text Init, class... P>
void RBCALL Forward<Init, TypeList<P...>>::construct(REALobject self, P... arguments) {
    constexpr std::size_t init = methodIndex(Init.view());
    using Result = CppType<decl::resultKind(Init.view())>;
    PLUGIN_TRACE(trace::called<&Forward::construct>("passed to ", Init.chars));
    hostCall<Result RBCALL(REALobject, P...)>(tables::records<kNSImageQVXMethods>[init].function)(self, arguments...);
}

}  // namespace

constinit ClassDefinition kNSImageQVXClass =
    defineClass<kNSImageQVXMethods, kNSImageQVXProperties, kNone, kNone, kNSImageQVXSharedMethods>(
        {.name = "NSImageQVX"});
