// The plug-in's side of the host, inside the core: the resolver it is given
// and the entry points it asks it for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "records.h"

using HostResolver = void*(RBCALL*)(const char* name);

namespace host {

enum class Entry : std::uint8_t {
#define HOST_ENTRY(name, result, parameters) name,
#include "host_entries.def"
};

inline constexpr const char* kEntryNames[] = {
#define HOST_ENTRY(name, result, parameters) #name,
#include "host_entries.def"
};
inline constexpr std::size_t kEntryCount = std::size(kEntryNames);

// Every entry, in list order, for code that goes through them all.
inline constexpr Entry kEntries[] = {
#define HOST_ENTRY(name, result, parameters) Entry::name,
#include "host_entries.def"
};

constexpr const char* entryName(Entry entry) { return kEntryNames[static_cast<std::size_t>(entry)]; }

// The entry a resolver is asked for by this name; null when there is none.
constexpr const Entry* entryNamed(const char* name) {
    if (!name) return nullptr;
    for (const Entry& entry : kEntries) {
        const char* a = entryName(entry);
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return &entry;
    }
    return nullptr;
}

#define HOST_ENTRY(name, result, parameters) using name##Fn = result RBCALL parameters;
#include "host_entries.def"

// Each entry point's name and function type, for code that takes the entry
// as a parameter.
template <Entry E> struct EntryTraits;
#define HOST_ENTRY(entry, result, parameters)                    \
    template <> struct EntryTraits<Entry::entry> {               \
        static constexpr const char* name = #entry;              \
        using Fn = result RBCALL parameters;                     \
    };
#include "host_entries.def"

// For a host that offers the entry points: the address of Handler<E>::call,
// which the compiler checks has exactly E's function type, as the resolver
// hands it out.
template <template <Entry> class Handler>
void* entryAddress(Entry entry) {
    switch (entry) {
#define HOST_ENTRY(name, result, parameters)                                \
    case Entry::name: {                                                     \
        typename EntryTraits<Entry::name>::Fn* fn = &Handler<Entry::name>::call; \
        return reinterpret_cast<void*>(fn);                                 \
    }
#include "host_entries.def"
    }
    return nullptr;
}

// The resolver the host started the library with, never null once started
// (without one, a resolver that finds nothing); null before that.
extern HostResolver gResolver;

template <Entry E>
using EntryFn = typename EntryTraits<E>::Fn*;

// The entry point as the resolver gives it now; null for a miss.
template <Entry E>
EntryFn<E> lookedUp(HostResolver resolver) {
    return reinterpret_cast<EntryFn<E>>(resolver(EntryTraits<E>::name));
}

}  // namespace host
