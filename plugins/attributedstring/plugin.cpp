// Glyphora, the attributed-string plug-in.
#include "nsattributedstring.h"
#include "plugin.h"

void RegisterPluginClasses() { RegisterPluginClass(&kNSAttributedStringQVXClass); }
