// Routines the build must refuse, one per CASE, each defined with another
// shape than the generator declares from its line in
// fixtures/routines.interface, and naming its reason; CASE 0 defines them
// all as declared. Compiled, never linked, by the build_failure tests, as
// add_placeholder_plugin compiles a plug-in's routines, which expect the text
// before the colon on its CASE line, a pattern of GCC's wording and clang's,
// in the message.
#include "routines.h"

#if CASE != 1
bool RBCALL save(REALobject, REALobject*) { return false; }
#endif
#if CASE != 2
void RBCALL resize(REALobject, double, double) {}
#endif
#if CASE != 3
std::int32_t RBCALL flag(REALobject) { return 0; }
#endif
#if CASE != 4
bool RBCALL children(REALobject, REALarray, std::int32_t) { return false; }
#endif
#if CASE != 5
void RBCALL show(REALobject, bool) {}
#endif

#if CASE == 1  // no previous (declaration|prototype): byref missing
bool RBCALL save(REALobject, REALobject) { return false; }
#elif CASE == 2  // no previous (declaration|prototype): a parameter's type
void RBCALL resize(REALobject, double, std::int32_t) {}
#elif CASE == 3  // ambiguating new declaration|differ only in their return type: the result
bool RBCALL flag(REALobject) { return false; }
#elif CASE == 4  // no previous (declaration|prototype): an array as an object
bool RBCALL children(REALobject, REALobject, std::int32_t) { return false; }
#elif CASE == 5  // no previous (declaration|prototype): a setter of another value
void RBCALL show(REALobject, std::int32_t) {}
#endif
