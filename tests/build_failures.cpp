// Tables the build must refuse, one per CASE, each naming its reason; CASE 0
// is a table it accepts. Compiled, never linked, by the build_failure tests,
// which expect the text before the colon on its CASE line in the message.
#include "tables.h"

namespace {

// Each used by some cases only.
[[maybe_unused]] bool RBCALL save(REALobject, REALobject*) { return false; }
[[maybe_unused]] void RBCALL resize(REALobject, double, double) {}
[[maybe_unused]] void RBCALL scale(REALobject, float) {}
[[maybe_unused]] bool RBCALL flag() { return false; }

constexpr MethodEntry kMethods[] = {
#if CASE == 0
    {"save(byref error as NSErrorQVX) as boolean", 4, routine(&save)},
    {"Constructor(width as double, height as double)", 4, routine(&resize)},
    {"children(kids() as Thing, x as integer) as boolean"},
    {"Count  As Integer"},
    {"Total(ByVal From As Int64, ParamArray Items As Currency) As UInt64"},
#elif CASE == 1  // declarationDoesNotParse: the declaration does not close
    {"count(x as integer as integer"},
#elif CASE == 2  // givenRoutineDisagreesWithDeclaration: byref missing
    {"save(error as NSErrorQVX) as boolean", 4, routine(&save)},
#elif CASE == 3  // givenRoutineDisagreesWithDeclaration: a parameter's type
    {"Constructor(width as double, height as integer)", 4, routine(&resize)},
#elif CASE == 4  // givenRoutineDisagreesWithDeclaration: the result
    {"flag as integer", 4, routine(&flag)},
#elif CASE == 5  // needs its shape: one routine_shapes.def does not list
    {"scale(factor as single)", 4, routine(&scale)},
#elif CASE == 6  // declarationDoesNotParse: a parameter both byref and byval
    {"f(ByRef ByVal a As Integer)"},
#endif
};

}  // namespace

constinit ClassDefinition kClass = defineClass<kMethods>({.name = "Class"});
