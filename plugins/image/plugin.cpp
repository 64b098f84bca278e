// Lumivex, the image plug-in.
#include "image.h"
#include "plugin.h"

void RegisterPluginClasses() {
    RegisterPluginClass(&kNSImageQVXClass);
    RegisterPluginClass(&kNSImageRepQVXClass);
    RegisterPluginClass(&kNSImageRepArrayQVXClass);
}
