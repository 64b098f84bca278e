// A plug-in's classes as tables of one line per member, as the generator
// writes them from an interface file. The records, their counts and every
// placeholder routine, of its entry's result kind, are derived from these
// lines at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "decl.h"
#include "records.h"
#include "trace.h"

// The flags word of class, method and property records. What its bits tell
// the host is the host's own; they are named here by bit, and the tables
// use no other. Most records carry kDefaultFlags.
inline constexpr std::uint32_t kNoFlags = 0;
inline constexpr std::uint32_t kFlagBit1 = 1u << 1;
inline constexpr std::uint32_t kFlagBit2 = 1u << 2;
inline constexpr std::uint32_t kDefaultFlags = kFlagBit2;

// Where a record's routine comes from: none, a placeholder made for that
// one entry, or a routine the plug-in names (shared or forwarding), which
// the generator has declared with the type its declaration gives.
struct RoutineChoice {
    enum class Source : std::uint8_t { None, Placeholder, Given } source;
    Routine routine = {};
};
inline constexpr RoutineChoice kNoRoutine{RoutineChoice::Source::None};
inline constexpr RoutineChoice kPlaceholder{RoutineChoice::Source::Placeholder};

// A routine that reads its arguments needs its shape among the plug-in's
// routine_shapes.def, which the generator writes.
template <class Fn>
consteval RoutineChoice routine(Fn* fn) {
    return {RoutineChoice::Source::Given, Routine(fn)};
}

// A method and the kind of its declared result, which its placeholder gives.
struct MethodEntry {
    const char* decl;
    Kind result = Kind::Void;
    std::uint32_t flags = kDefaultFlags;
    RoutineChoice function = kPlaceholder;
    RoutineChoice setter = kNoRoutine;
};

enum class Access : std::uint8_t { ReadWrite, ReadOnly, Standard };

struct PropertyEntry {
    const char* name;
    const char* type;
    std::uint32_t flags;
    Access access = Access::ReadWrite;
    std::uint32_t parameter = 0;  // the accessor parameter: an offset for StandardAccessor
};

// "Handle", the integer the host keeps in an object's instance data
// (StandardAccessor). Most classes declare it with both flag bits.
consteval PropertyEntry handleProperty(std::uint32_t flags = kFlagBit2 | kFlagBit1) {
    return {"Handle", "Integer", flags, Access::Standard};
}

struct EventEntry {
    const char* decl;
};

struct ConstantEntry {
    const char* decl;
};

struct ClassEntry {
    const char* name;
    const char* superName = nullptr;
    std::uint32_t dataSize = 4;
    bool constructor = true;
    bool destructor = true;
    std::uint32_t flags = kDefaultFlags;
};

// Stands for a table a class does not have: null address, count 0.
struct NoEntries {};
inline constexpr NoEntries kNone{};

namespace tables {

// Called only from constant evaluation, where calling it fails the build.
void subclassDeclaresWhatItInherits();

enum class Role : std::uint8_t { Function, Setter, Getter, Constructor, Destructor };

template <const auto& Table, std::size_t I, Role R>
consteval Kind placeholderKind() {
    if constexpr (R == Role::Function)
        return Table[I].result;
    else if constexpr (R == Role::Getter)
        return decl::typeKind(Table[I].type);
    else
        return Kind::Void;
}

// Keyed by (table, index, role): equal texts in two classes still get two
// routines. Returns the zero value of its kind (nothing, false, 0, 0.0, nil).
template <const auto& Table, std::size_t I, Role R>
CppType<placeholderKind<Table, I, R>()> RBCALL placeholder() {
    PLUGIN_TRACE(trace::called<&placeholder<Table, I, R>>());
    return CppType<placeholderKind<Table, I, R>()>();
}

template <const auto& Table, std::size_t I, Role R>
consteval Routine choose(const RoutineChoice& choice) {
    switch (choice.source) {
        case RoutineChoice::Source::None: return {};
        case RoutineChoice::Source::Placeholder: return Routine(&placeholder<Table, I, R>);
        case RoutineChoice::Source::Given: break;
    }
    return choice.routine;
}

template <const auto& Table, std::size_t I>
consteval auto record() {
    constexpr const auto& e = Table[I];
    using Entry = std::remove_cvref_t<decltype(e)>;
    if constexpr (std::is_same_v<Entry, MethodEntry>) {
        return MethodDefinition{choose<Table, I, Role::Function>(e.function),
                                choose<Table, I, Role::Setter>(e.setter), e.decl, e.flags};
    } else if constexpr (std::is_same_v<Entry, PropertyEntry>) {
        PropertyDefinition p{};
        p.name = e.name;
        p.type = e.type;
        p.flags = e.flags;
        p.accessorParameter = e.parameter;
        if (e.access == Access::Standard) {
            p.getter = Routine(StandardAccessor);
            p.setter = Routine(StandardAccessor);
        } else {
            p.getter = Routine(&placeholder<Table, I, Role::Getter>);
            if (e.access == Access::ReadWrite) p.setter = Routine(&placeholder<Table, I, Role::Setter>);
        }
        return p;
    } else if constexpr (std::is_same_v<Entry, EventEntry>) {
        return EventDefinition{e.decl, 0};
    } else {
        static_assert(std::is_same_v<Entry, ConstantEntry>);
        return ConstantDefinition{e.decl, {0, 0}};
    }
}

// The element type named, not deduced: deducing it folds over every element,
// past clang's nesting limit of 256 in a table of a thousand.
template <const auto& Table, std::size_t... I>
consteval auto recordArray(std::index_sequence<I...>) {
    return std::array<decltype(record<Table, 0>()), sizeof...(I)>{record<Table, I>()...};
}

// The writable records of one table: registration changes some fields in place.
template <const auto& Table>
constinit inline auto records = recordArray<Table>(std::make_index_sequence<std::size(Table)>{});

template <const auto& Table, class Record>
consteval void attach(Record*& array, std::int32_t& count) {
    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(Table)>, NoEntries>) {
        array = records<Table>.data();
        count = static_cast<std::int32_t>(std::size(Table));
    }
}

}  // namespace tables

// The class definition record for one class, from its entry and its tables.
// The constructor and destructor placeholders are keyed by the method table,
// which every class has.
template <const auto& Methods, const auto& Properties = kNone, const auto& Events = kNone,
          const auto& Constants = kNone, const auto& Shared = kNone>
consteval ClassDefinition defineClass(ClassEntry c) {
    using tables::Role;
    ClassDefinition d{};
    d.version = kPluginInterfaceVersion;
    d.name = c.name;
    d.superName = c.superName;
    d.dataSize = c.dataSize;
    if (c.constructor) d.constructor = Routine(&tables::placeholder<Methods, 0, Role::Constructor>);
    if (c.destructor) d.destructor = Routine(&tables::placeholder<Methods, 0, Role::Destructor>);
    tables::attach<Properties>(d.properties, d.propertyCount);
    tables::attach<Methods>(d.methods, d.methodCount);
    tables::attach<Events>(d.events, d.eventCount);
    tables::attach<Constants>(d.constants, d.constantCount);
    tables::attach<Shared>(d.sharedMethods, d.sharedMethodCount);
    d.flags = c.flags;
    // A subclass takes instance data, routines and properties from its superclass.
    if (c.superName && (c.dataSize || c.constructor || c.destructor || d.propertyCount))
        tables::subclassDeclaresWhatItInherits();
    return d;
}

// The routine in a record, typed as the host calls it, arguments included.
// Going through void(*)() is the one cast that matches every function type.
template <class Fn>
Fn* hostCall(const Routine& r) {
    return reinterpret_cast<Fn*>(r.asVoid);
}
