// The classes Lumivex registers.
#pragma once

#include "plugin.h"

// Registered in this order: a superclass before its subclasses.
#define PLUGIN_CLASSES(CLASS) \
    CLASS(NSImageQVX)         \
    CLASS(NSImageRepQVX)      \
    CLASS(NSImageRepArrayQVX)
PLUGIN_CLASSES(PLUGIN_CLASS_DECLARATION)

