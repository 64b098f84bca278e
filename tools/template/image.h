// What the DLL writer and the template agree on: where the template's slot
// is, and the layout of the image the writer points it at. Offsets and
// sizes of the 32-bit target, so that a writer of any word size lays the
// words out the same; the template checks them against its own types.
#pragma once

#include <cstdint>

namespace placeholder_image {

// The slot's first bytes, which the writer looks for in the template's
// initialised data. Then the image's address (null in the template), then
// the tracer the tracing flavour's routines call (null in the other).
inline constexpr char kMark[16] = "RBPlaceholder/1";
inline constexpr std::uint32_t kSlotImage = 16;
inline constexpr std::uint32_t kSlotTracer = 20;
inline constexpr std::uint32_t kSlotSize = 24;

// The image: the library's name, its classes in registration order, its
// global methods, and for the tracing flavour one site and one result kind
// per routine, in the order of the routines' indices.
inline constexpr std::uint32_t kLibrary = 0;
inline constexpr std::uint32_t kClasses = 4;
inline constexpr std::uint32_t kClassCount = 8;
inline constexpr std::uint32_t kGlobals = 12;
inline constexpr std::uint32_t kGlobalCount = 16;
inline constexpr std::uint32_t kSites = 20;
inline constexpr std::uint32_t kKinds = 24;
inline constexpr std::uint32_t kImageSize = 28;

// A tracing site: its call count, its routine, the next site reported.
inline constexpr std::uint32_t kSiteSize = 12;
inline constexpr std::uint32_t kSiteRoutine = 4;

}  // namespace placeholder_image
