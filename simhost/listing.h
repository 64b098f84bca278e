// What a host received, as one canonical text: classes, members, globals
// and the log, in arrival order. Routines are named r1, r2, ... by first
// appearance, so the text does not depend on load addresses while still
// showing which entries share a routine.
#pragma once

#include <map>
#include <string>

#include "recording.h"
#include "simhost.h"

namespace simhost {

// The names r1, r2, ... of every routine a host was handed, given in the
// listing's order: per class the constructor, destructor, property getters
// and setters, method and shared-method functions and setters; then the
// globals. Other forms of the listing use it so that all agree.
class RoutineNames {
public:
    explicit RoutineNames(const Recording& recording);
    explicit RoutineNames(const Host& host) : RoutineNames(recordingOf(host)) {}
    // "none" for null, "standard" for StandardAccessor.
    std::string operator()(Address routine) const;

private:
    void name(Address routine);
    std::map<Address, std::string> names_;
};

struct ListingOptions {
    bool log = true;
};

// Texts from the plug-in are shown as simhost::shown() writes them.
std::string listing(const Recording& recording, ListingOptions options = {});
inline std::string listing(const Host& host, ListingOptions options = {}) { return listing(recordingOf(host), options); }

}  // namespace simhost
