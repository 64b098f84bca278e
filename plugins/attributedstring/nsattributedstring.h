// The class Glyphora registers.
#pragma once

#include "tables.h"

extern constinit ClassDefinition kNSAttributedStringQVXClass;
