// Faultra, the error plug-in.
#include "nserror.h"
#include "plugin.h"

void RegisterPluginClasses() { RegisterPluginClass(&kNSErrorQVXClass); }
