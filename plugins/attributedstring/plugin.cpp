// Glyphora, the attributed-string plug-in: its classes, in the order of its list.
#include "nsattributedstring.h"

namespace {
constinit ClassDefinition* const kClasses[] = {PLUGIN_CLASSES(PLUGIN_CLASS_ADDRESS)};
}  // namespace

void RegisterPluginClasses() { RegisterClasses(kClasses); }
