// The smallest library a host can load: REALPluginMain and nothing else.
#include "export.h"
#include "host.h"

PLUGIN_EXPORT void RBCALL REALPluginMain(HostResolver) {}
