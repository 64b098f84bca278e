// The class Faultra registers.
#pragma once

#include "plugin.h"

#define PLUGIN_CLASSES(CLASS) CLASS(NSErrorQVX)
PLUGIN_CLASSES(PLUGIN_CLASS_DECLARATION)

