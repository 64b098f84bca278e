// What a host received, as one canonical text: classes, members, globals
// and the log, in arrival order. Routines are named r1, r2, ... by first
// appearance, so the text does not depend on load addresses while still
// showing which entries share a routine.
#pragma once

#include <string>

#include "simhost.h"

namespace simhost {

struct ListingOptions {
    bool log = true;
};

std::string listing(const Host& host, ListingOptions options = {});

}  // namespace simhost
