// What a plug-in sees of the core, the one header it includes: the table
// builder its classes are written with, its start routine and the
// registration it is made of, and the host operation a member may call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"
#include "tables.h"

// The plug-in's start routine, which the core calls once per load.
void RegisterPluginClasses();

// Hands the classes to the host in order, a superclass before its
// subclasses, each as the host's version needs it: the whole of a start
// routine.
void RegisterClasses(ClassDefinition* const* classes, std::int32_t count);

// The same for records side by side, `first` to `last` inclusive, as the
// DLL writer lays them out: no list of their addresses to read, and `last`
// read where it lies. Null `first`: no classes.
void RegisterClassRecords(ClassDefinition* first, ClassDefinition* const& last);

template <std::size_t N>
void RegisterClasses(ClassDefinition* const (&classes)[N]) {
    RegisterClasses(classes, static_cast<std::int32_t>(N));
}

// Hands a plug-in's own global methods to the host, after its classes, each
// as a four-word record.
void RegisterGlobalMethods(MethodDefinition* methods, std::int32_t count);

// Releases one reference to a host object.
void HostUnlockObject(REALobject object);
