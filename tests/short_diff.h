// How two texts differ, in a few lines.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// Where two texts part, line by line: the lines between their common start
// and common end, the expected ones ("-") before the others ("+"), a few of
// each, so that one added member reads as one added line and not as pages.
inline std::string shortDiff(const std::string& expected, const std::string& actual) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::vector<std::string> e = lines(expected), a = lines(actual);
    std::size_t start = 0;
    while (start < e.size() && start < a.size() && e[start] == a[start]) ++start;
    std::size_t eEnd = e.size(), aEnd = a.size();
    while (eEnd > start && aEnd > start && e[eEnd - 1] == a[aEnd - 1]) --eEnd, --aEnd;
    std::ostringstream out;
    out << "from line " << start + 1 << ":\n";
    if (start) out << "  " << e[start - 1] << '\n';
    constexpr std::size_t kShown = 6;
    auto show = [&](const std::vector<std::string>& text, std::size_t from, std::size_t to, char mark) {
        for (std::size_t i = from; i < std::min(to, from + kShown); ++i) out << mark << ' ' << text[i] << '\n';
        if (to - from > kShown) out << mark << " ... and " << to - from - kShown << " more lines\n";
    };
    show(e, start, eEnd, '-');
    show(a, start, aEnd, '+');
    return out.str();
}
