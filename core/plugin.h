// What each plug-in supplies to the core, and what the core offers it.
#pragma once

#include "records.h"

// The plug-in's start routine: one RegisterPluginClass per class, in order.
void RegisterPluginClasses();

// Registers one class, moving its shared methods to global methods on hosts
// before 2006.04.
void RegisterPluginClass(ClassDefinition* definition);

// The host version, read at the first call and kept from then on.
double CachedHostVersion();
