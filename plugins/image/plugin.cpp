// Lumivex, the image plug-in.
#include "image.h"
#include "plugin.h"

namespace {
constinit ClassDefinition* const kClasses[] = {&kNSImageQVXClass, &kNSImageRepQVXClass, &kNSImageRepArrayQVXClass};
}  // namespace

void RegisterPluginClasses() {
    for (ClassDefinition* c : kClasses) RegisterPluginClass(c);
}
