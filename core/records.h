// The definition records a plug-in hands to the host: 32-bit little-endian
// words, no padding, texts as addresses of NUL-terminated 8-bit strings.
#pragma once

#include <cstddef>
#include <cstdint>

// Every routine the host calls, and every host entry point, uses the C calling
// convention: the caller pops the arguments, so a placeholder that reads none
// of its arguments may declare none and is still called correctly.
#if defined(_WIN32)
#define RBCALL __cdecl
#else
#define RBCALL
#endif

struct REALobjectStruct;
struct REALstringStruct;
using REALobject = REALobjectStruct*;  // a host object reference; nil is null
using REALstring = REALstringStruct*;  // a host string; the empty string is null
struct REALarrayStruct;
using REALarray = REALarrayStruct*;  // a host array, as an array parameter passes it

// One word of a record that refers to a routine. Placeholders are stored
// through the member of their result type, so tables stay constant
// expressions (reinterpret_cast is not allowed there); the few routines that
// read their arguments are stored through a member of their own shape, from
// the plug-in's routine_shapes.def, which the generator writes beside its
// tables (code with no such routines has none).
union Routine {
    std::uintptr_t word;
    void(RBCALL* asVoid)();
    bool(RBCALL* asBoolean)();
    std::int32_t(RBCALL* asInteger)();
    std::int64_t(RBCALL* asInt64)();
    double(RBCALL* asDouble)();
    float(RBCALL* asSingle)();
    REALstring(RBCALL* asString)();
    REALobject(RBCALL* asObject)();
#define ROUTINE_SHAPE_MEMBER(line, result, parameters) \
    result(RBCALL* shape##line) parameters;            \
    constexpr Routine(result(RBCALL* f) parameters) : shape##line(f) {}
#define ROUTINE_SHAPE_AT(line, result, parameters) ROUTINE_SHAPE_MEMBER(line, result, parameters)
#define ROUTINE_SHAPE(result, parameters) ROUTINE_SHAPE_AT(__LINE__, result, parameters)
#if __has_include("routine_shapes.def")
#include "routine_shapes.def"
#endif
#undef ROUTINE_SHAPE_AT
#undef ROUTINE_SHAPE_MEMBER

    constexpr Routine() : word(0) {}
    constexpr explicit Routine(std::uintptr_t w) : word(w) {}
    constexpr Routine(decltype(asVoid) f) : asVoid(f) {}
    constexpr Routine(decltype(asBoolean) f) : asBoolean(f) {}
    constexpr Routine(decltype(asInteger) f) : asInteger(f) {}
    constexpr Routine(decltype(asInt64) f) : asInt64(f) {}
    constexpr Routine(decltype(asDouble) f) : asDouble(f) {}
    constexpr Routine(decltype(asSingle) f) : asSingle(f) {}
    constexpr Routine(decltype(asString) f) : asString(f) {}
    constexpr Routine(decltype(asObject) f) : asObject(f) {}
};

// In both accessor words of a property: the host keeps the value in the
// instance data itself, at the offset given by the accessor parameter.
inline constexpr std::uintptr_t StandardAccessor = ~std::uintptr_t{0};

struct MethodDefinition {
    Routine function;
    Routine setter;  // called when a program assigns to the member; usually null
    const char* declaration;
    std::uint32_t flags;
};

// The method record of hosts before 5.9: a MethodDefinition without flags.
struct LegacyMethodDefinition {
    Routine function;
    Routine setter;
    const char* declaration;
};

// Hosts from this version on read a class's methods as MethodDefinition
// records; older ones, as LegacyMethodDefinition records.
inline constexpr double kMethodFlagsFrom = 5.9;

struct PropertyDefinition {
    const char* reserved;
    const char* name;
    const char* type;
    std::uint32_t flags;
    Routine getter;
    Routine setter;  // null: read-only
    std::uint32_t accessorParameter;
    std::uint32_t reserved2[3];
};

struct EventDefinition {
    const char* declaration;
    std::uint32_t reserved;
};

struct ConstantDefinition {
    const char* declaration;
    std::uint32_t reserved[2];
};

struct ClassDefinition {
    std::int32_t version;
    const char* name;
    const char* superName;
    std::uint32_t dataSize;
    std::uint32_t reserved1;
    Routine constructor;
    Routine destructor;
    PropertyDefinition* properties;
    std::int32_t propertyCount;
    MethodDefinition* methods;  // a LegacyMethodDefinition array once converted
    std::int32_t methodCount;
    EventDefinition* events;
    std::int32_t eventCount;
    std::uint32_t reserved2[5];
    ConstantDefinition* constants;
    std::int32_t constantCount;
    std::uint32_t flags;
    std::uint32_t reserved3[2];
    MethodDefinition* sharedMethods;
    std::int32_t sharedMethodCount;
};

// Hosts from this version on take shared methods inside the class; older
// ones, each as a global method named after its class.
inline constexpr double kSharedMethodsFrom = 2006.04;

inline constexpr std::int32_t kPluginInterfaceVersion = 9;

// The host reads these layouts word by word; they are frozen ABI. Other word
// sizes (a 64-bit build of the tools) keep the field order but not the sizes.
static_assert(sizeof(Routine) == sizeof(void*));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MethodDefinition) == 16);
static_assert(sizeof(LegacyMethodDefinition) == 12);
static_assert(sizeof(PropertyDefinition) == 40);
static_assert(offsetof(PropertyDefinition, getter) == 16);
static_assert(offsetof(PropertyDefinition, accessorParameter) == 24);
static_assert(sizeof(EventDefinition) == 8);
static_assert(sizeof(ConstantDefinition) == 12);
static_assert(sizeof(ClassDefinition) == 100);
static_assert(offsetof(ClassDefinition, constructor) == 20);
static_assert(offsetof(ClassDefinition, properties) == 28);
static_assert(offsetof(ClassDefinition, methods) == 36);
static_assert(offsetof(ClassDefinition, events) == 44);
static_assert(offsetof(ClassDefinition, constants) == 72);
static_assert(offsetof(ClassDefinition, flags) == 80);
static_assert(offsetof(ClassDefinition, sharedMethods) == 92);
static_assert(offsetof(ClassDefinition, sharedMethodCount) == 96);
#endif
