// The classes Lumivex registers.
#pragma once

#include "tables.h"

extern constinit ClassDefinition kNSImageQVXClass;
extern constinit ClassDefinition kNSImageRepQVXClass;
extern constinit ClassDefinition kNSImageRepArrayQVXClass;
