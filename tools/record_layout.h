// The definition records in the 32-bit layout a host reads, for the tools
// that lay them out or bound them at any word size of their own (the DLL
// writer, the interface reader). A 32-bit build checks every figure against
// the core's own types (core/records.h), so that a change there fails the
// build rather than writing wrong bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

namespace record_layout {

struct Method {
    static constexpr std::uint32_t size = 16, function = 0, setter = 4, declaration = 8, flags = 12;
};
struct Property {
    static constexpr std::uint32_t size = 40, name = 4, type = 8, flags = 12, getter = 16, setter = 20,
                                   accessorParameter = 24;
};
struct Event {
    static constexpr std::uint32_t size = 8, declaration = 0;
};
struct Constant {
    static constexpr std::uint32_t size = 12, declaration = 0;
};
// An array's count follows its address.
struct Class {
    static constexpr std::uint32_t size = 100, version = 0, name = 4, superName = 8, dataSize = 12, constructor = 20,
                                   destructor = 24, properties = 28, methods = 36, events = 44, constants = 72,
                                   flags = 80, sharedMethods = 92, count = 4;
};

// The word in both accessors of a property the host keeps in the instance.
inline constexpr std::uint32_t kStandardAccessor = 0xFFFFFFFFu;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MethodDefinition) == Method::size && offsetof(MethodDefinition, function) == Method::function &&
              offsetof(MethodDefinition, setter) == Method::setter &&
              offsetof(MethodDefinition, declaration) == Method::declaration &&
              offsetof(MethodDefinition, flags) == Method::flags);
static_assert(sizeof(PropertyDefinition) == Property::size && offsetof(PropertyDefinition, name) == Property::name &&
              offsetof(PropertyDefinition, type) == Property::type &&
              offsetof(PropertyDefinition, flags) == Property::flags &&
              offsetof(PropertyDefinition, getter) == Property::getter &&
              offsetof(PropertyDefinition, setter) == Property::setter &&
              offsetof(PropertyDefinition, accessorParameter) == Property::accessorParameter);
static_assert(sizeof(EventDefinition) == Event::size && offsetof(EventDefinition, declaration) == Event::declaration);
static_assert(sizeof(ConstantDefinition) == Constant::size &&
              offsetof(ConstantDefinition, declaration) == Constant::declaration);
static_assert(sizeof(ClassDefinition) == Class::size && offsetof(ClassDefinition, version) == Class::version &&
              offsetof(ClassDefinition, name) == Class::name &&
              offsetof(ClassDefinition, superName) == Class::superName &&
              offsetof(ClassDefinition, dataSize) == Class::dataSize &&
              offsetof(ClassDefinition, constructor) == Class::constructor &&
              offsetof(ClassDefinition, destructor) == Class::destructor &&
              offsetof(ClassDefinition, properties) == Class::properties &&
              offsetof(ClassDefinition, propertyCount) == Class::properties + Class::count &&
              offsetof(ClassDefinition, methods) == Class::methods &&
              offsetof(ClassDefinition, methodCount) == Class::methods + Class::count &&
              offsetof(ClassDefinition, events) == Class::events &&
              offsetof(ClassDefinition, eventCount) == Class::events + Class::count &&
              offsetof(ClassDefinition, constants) == Class::constants &&
              offsetof(ClassDefinition, constantCount) == Class::constants + Class::count &&
              offsetof(ClassDefinition, flags) == Class::flags &&
              offsetof(ClassDefinition, sharedMethods) == Class::sharedMethods &&
              offsetof(ClassDefinition, sharedMethodCount) == Class::sharedMethods + Class::count);
static_assert(StandardAccessor == kStandardAccessor);
#endif

}  // namespace record_layout
