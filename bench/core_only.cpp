// The core with no classes: what every deliverable carries besides its own
// tables and routines.
#include "plugin.h"

void RegisterPluginClasses() {}
