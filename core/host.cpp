// The exported entry, and the host entry point a member may need after
// start-up.
#include "host.h"

#include "export.h"
#include "plugin.h"
#include "trace.h"

HostResolver host::gResolver;

namespace {

// Stands in for a missing resolver: it finds nothing, so that a lookup needs
// no check of its own.
void* RBCALL findsNothing(const char*) { return nullptr; }

}  // namespace

// The host calls this once per load. A second call lies outside the host's
// protocol and is ignored: the records already belong to the host that took
// them, and on an old host their method lists are already converted. A kept
// resolver, never null once started, tells that a start has been.
PLUGIN_EXPORT void RBCALL REALPluginMain(HostResolver resolver) {
    if (host::gResolver) return;
    host::gResolver = resolver ? resolver : &findsNothing;
    // Looked up right before the announcement, and not kept.
    if (auto* announce = host::lookedUp<host::Entry::RegisterPluginVersion>(host::gResolver))
        announce(kPluginInterfaceVersion);
    RegisterPluginClasses();
    PLUGIN_TRACE(trace::started());
}

void HostUnlockObject(REALobject object) {
    static host::EntryFn<host::Entry::REALUnlockObject> unlock;
    // A miss is not kept: the name is asked for again at the next use.
    if (!unlock && host::gResolver) unlock = host::lookedUp<host::Entry::REALUnlockObject>(host::gResolver);
    if (unlock) unlock(object);
}
