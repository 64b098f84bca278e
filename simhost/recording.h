// What one host received, as plain values: everything a listing shows,
// without the host or the library. A process that never loads plug-in code
// can render it (the inspector renders what a child process recorded).
#pragma once

#include <vector>

#include "simhost.h"

namespace simhost {

struct Recording {
    Profile profile;
    std::vector<Event> log;
    std::vector<RecordedClass> classes;
    std::vector<RecordedGlobal> globals;
    std::vector<Address> released;
};

Recording recordingOf(const Host& host);

}  // namespace simhost
