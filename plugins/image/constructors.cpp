// NSImageQVX's constructors that hand their arguments to an init entry: each
// calls what that entry's record holds, as the host would, and drops its
// result, since a constructor has none.
#include "routines.h"

void RBCALL constructWithPicture(REALobject self, REALobject image, REALobject mask) {
    PLUGIN_TRACE(trace::called<&constructWithPicture>("passed to ", declaration::initWithPicture));
    initWithPicture(self, image, mask);
}

void RBCALL constructWithData(REALobject self, REALstring data) {
    PLUGIN_TRACE(trace::called<&constructWithData>("passed to ", declaration::initWithData));
    initWithData(self, data);
}

void RBCALL constructWithSize(REALobject self, double width, double height) {
    PLUGIN_TRACE(trace::called<&constructWithSize>("passed to ", declaration::initWithSize));
    initWithSize(self, width, height);
}

void RBCALL constructWithFile(REALobject self, REALobject file) {
    PLUGIN_TRACE(trace::called<&constructWithFile>("passed to ", declaration::initWithFile));
    initWithFile(self, file);
}
