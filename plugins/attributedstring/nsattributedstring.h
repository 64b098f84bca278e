// The class Glyphora registers.
#pragma once

#include "plugin.h"

#define PLUGIN_CLASSES(CLASS) CLASS(NSAttributedStringQVX)
PLUGIN_CLASSES(PLUGIN_CLASS_DECLARATION)

