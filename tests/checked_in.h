// Files of the source tree that tests compare with: the golden listings and
// the reference (SOURCE_ROOT, through Wine's drive for the Unix root).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "short_diff.h"

inline std::string checkedIn(const std::string& relative) {
    std::ifstream in(std::string(SOURCE_ROOT) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative << " is missing";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A checked-in file the libraries must reproduce exactly: on a difference,
// the short diff (the file's lines first) and what to do when it is meant.
inline void expectAsCheckedIn(const std::string& relative, const std::string& now) {
    const std::string expected = checkedIn(relative);
    if (expected == now) return;
    ADD_FAILURE() << relative << " differs from what the libraries give now, " << shortDiff(expected, now)
                  << "If the change is meant, run scripts/regenerate-golden.sh and review its diff.";
}
