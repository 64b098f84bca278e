// What a library needs of the others: the classes it registers, those its
// declarations use, and which library given provides each. The listing's
// and the check's "needs" and the reference's "install that library as
// well" all come from here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording.h"

namespace needs {

// As the terminal shows them (which keeps names apart that differ); the
// host's classes in the host's spelling. `uses` is sorted, once each.
struct ClassNames {
    std::vector<std::string> registers, uses;
};
ClassNames classNames(const simhost::Recording& recording);

// Each class a library's declarations use and it does not register itself
// (once in any letter case), with the first of the libraries given that
// registers it; none for a class no library given registers.
using Needs = std::vector<std::pair<std::string, std::optional<std::size_t>>>;
std::vector<Needs> needs(const std::vector<ClassNames>& libraries);

}  // namespace needs
