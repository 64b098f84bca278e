// What the DLL writer and the template agree on: where the template's slot
// is and what the writer puts in it. Offsets and sizes of the 32-bit
// target, so that a writer of any word size lays the words out the same;
// the template checks them against its own types.
#pragma once

#include <cstdint>

namespace placeholder_image {

// The slot's first bytes, which the writer looks for in the template's
// initialised data. Then what the writer fills in (all null in the
// template): the library's name, its class records side by side in
// registration order (the first's address and the last's), its global
// methods, and for the tracing flavour one site and one result kind per
// routine, in the order of the routines' indices; last the tracer the
// tracing flavour's routines call (null in the other flavour). The start
// routine reads each word where it lies, at its fixed address: no pointer
// to a record of them to load and keep first, and no list of the classes'
// addresses.
inline constexpr char kMark[16] = "RBPlaceholder/2";
inline constexpr std::uint32_t kLibrary = 16;
inline constexpr std::uint32_t kClasses = 20;
inline constexpr std::uint32_t kClassesLast = 24;
inline constexpr std::uint32_t kGlobals = 28;
inline constexpr std::uint32_t kGlobalCount = 32;
inline constexpr std::uint32_t kSites = 36;
inline constexpr std::uint32_t kKinds = 40;
inline constexpr std::uint32_t kTracer = 44;
inline constexpr std::uint32_t kSlotSize = 48;

// A tracing site: its call count, its routine, the next site reported.
inline constexpr std::uint32_t kSiteSize = 12;
inline constexpr std::uint32_t kSiteRoutine = 4;

}  // namespace placeholder_image
