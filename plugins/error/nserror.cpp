// NSErrorQVX: an error's domain, code and localized description.
#include "nserror.h"

namespace {

constexpr PropertyEntry kNSErrorQVXProperties[] = {
    handleProperty(),
};

constexpr MethodEntry kNSErrorQVXMethods[] = {
    {"domain as string"},
    {"code as integer"},
    {"localizedDescription as string"},
};

}  // namespace

constinit ClassDefinition kNSErrorQVXClass =
    defineClass<kNSErrorQVXMethods, kNSErrorQVXProperties>({.name = "NSErrorQVX"});
