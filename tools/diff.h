// Whether a REALbasic project built against one interface of a plug-in
// still compiles and runs against another: both sides as a host of one
// profile receives them, matched class by class and member by member, each
// difference classed by what it does to such a project. docs/DIFF.md gives
// the classes, one example each.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "interface.h"
#include "simhost.h"

namespace diff {

enum class Effect { None, Compatible, Incompatible };

// One difference a project can notice. Texts are the two sides' own, as
// interface lines; they are escaped where they are shown.
struct Change {
    Effect effect = Effect::None;
    std::string owner;                         // the class, as the old side names it; empty for a global method
    std::string member;                        // the member's name; empty for the class itself
    std::string what;                          // "method removed", "parameter 1 made ByRef, result type changed"
    std::optional<std::string> before, after;  // none on the side that lacks it
};

// Exit status bits, as abidiff has them: some change, and an incompatible one.
inline constexpr int kChanged = 4;
inline constexpr int kIncompatible = 8;

// The interface as a host of this profile receives it: before 2006.04 its
// shared methods as global methods "CLASS_DECLARATION", before 5.9 its
// methods without flags, and nothing of what a withheld entry point
// registers. What a library registered at that profile is so already, and
// stays as it is.
interfaces::Interface received(interfaces::Interface in, const simhost::Profile& profile);

// What changed from `before` to `after`, both as received, grouped by class
// in the order of `before` (added classes last, then global methods).
// Differences that no project can notice are not given.
std::vector<Change> compare(const interfaces::Interface& before, const interfaces::Interface& after);

// 0, kChanged, or kChanged | kIncompatible.
int status(const std::vector<Change>& changes);

// "OWNER.MEMBER: EFFECT: WHAT: BEFORE -> AFTER" a line each, then
// "N incompatible, M compatible".
std::string text(const std::vector<Change>& changes);
// A release note: the incompatible changes, then the compatible ones.
std::string markdown(const std::vector<Change>& changes, const std::string& before, const std::string& after);
// The changes as a JSON array and the counts, for the "diff" object.
nlohmann::ordered_json json(const std::vector<Change>& changes);

}  // namespace diff
