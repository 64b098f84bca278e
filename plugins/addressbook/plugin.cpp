// Rostavo, the address-book plug-in: its classes, in the order of its list.
#include "addressbook.h"

namespace {
constinit ClassDefinition* const kClasses[] = {PLUGIN_CLASSES(PLUGIN_CLASS_ADDRESS)};
}  // namespace

void RegisterPluginClasses() { RegisterClasses(kClasses); }
