// The simulated host's copies of what a plug-in hands over, within a budget
// of bytes: shared by the host and the copies, not by the host's users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simhost.h"

namespace simhost {

// A name a resolver is asked for: no entry point's name is near this long.
constexpr std::size_t kMaxName = 256;

// The bytes a copy may still take from the plug-in, texts and records alike:
// each is bounded, but not their number.
struct Budget {
    std::size_t left = SIZE_MAX;
    std::size_t used = 0;
    bool exhausted = false;
    bool take(std::size_t bytes) {
        if (exhausted || bytes > left) return !(exhausted = true);
        left -= bytes;
        used += bytes;
        return true;
    }
};

// A text the plug-in points at, read only as far as readable() allows, a
// page at a time, and no further than `limit`.
std::optional<std::string> copyText(const char* text, std::string_view what, std::vector<std::string>& problems,
                                    Budget& budget, std::size_t limit = kMaxText);

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods, Budget& budget);
RecordedGlobal copyGlobal(const MethodDefinition* method, Budget& budget);

}  // namespace simhost
