// The routines of Rostavo's members that do more than give zero, or serve
// two entries: each of the searches both its class's entry and the address
// book's, setImageData both the method and the assignment to imageData.
#include "routines.h"

REALobject RBCALL searchElementForConjunction(REALobject, std::int32_t, REALarray) {
    PLUGIN_TRACE(trace::called<&searchElementForConjunction>());
    return nullptr;
}

REALobject RBCALL searchElementForGroupProperty(REALobject, REALstring, REALstring, REALstring, REALobject,
                                                std::int32_t) {
    PLUGIN_TRACE(trace::called<&searchElementForGroupProperty>());
    return nullptr;
}

REALobject RBCALL searchElementForPersonProperty(REALobject, REALstring, REALstring, REALstring, REALobject,
                                                 std::int32_t) {
    PLUGIN_TRACE(trace::called<&searchElementForPersonProperty>());
    return nullptr;
}

bool RBCALL setImageData(REALobject, REALstring) {
    PLUGIN_TRACE(trace::called<&setImageData>());
    return false;
}

// Nothing is saved, and no error object is made: the caller's variable only
// gives up the object it held.
bool RBCALL saveWithError(REALobject, REALobject* error) {
    PLUGIN_TRACE(trace::called<&saveWithError>(nullptr, !error   ? "; no variable given"
                                                       : *error ? "; the variable held an object, now released and nil"
                                                                : "; the variable held nil"));
    // A null address is outside the host's protocol; it is left alone.
    if (error && *error) {
        HostUnlockObject(*error);
        *error = nullptr;
    }
    return false;
}
