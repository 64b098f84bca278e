// Faultra, the error plug-in: its classes, in the order of its list.
#include "nserror.h"

namespace {
constinit ClassDefinition* const kClasses[] = {PLUGIN_CLASSES(PLUGIN_CLASS_ADDRESS)};
}  // namespace

void RegisterPluginClasses() { RegisterClasses(kClasses); }
