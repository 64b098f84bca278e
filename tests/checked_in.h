// Files of the source tree that tests compare with: the golden listings and
// the reference (SOURCE_ROOT, through Wine's drive for the Unix root).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string checkedIn(const std::string& relative) {
    std::ifstream in(std::string(SOURCE_ROOT) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative << " is missing";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
