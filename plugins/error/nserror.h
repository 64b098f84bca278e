// The class Faultra registers.
#pragma once

#include "tables.h"

extern constinit ClassDefinition kNSErrorQVXClass;
