// The rules of the interface file's format that reading a file and writing
// one from a library share: what a line holds, which names Windows gives a
// file, and where standard properties go.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface.h"

namespace interfaces::format {

bool blank(char c);
std::string_view trimmed(std::string_view s);

// Why a name is no name Windows gives a file (NAME.dll), or nothing.
std::optional<std::string> fileNameProblem(std::string_view name);

// The pieces of a line between "|" outside string literals, each trimmed.
std::vector<std::string_view> pieces(std::string_view line);

// Whether a text can stand on an interface line and read back the same.
bool fitsOnALine(std::string_view text);

// Where standard properties go when their lines give no offset: each at the
// next free offset aligned to its size, after those before it; and the
// instance data that holds them all, rounded to their largest alignment,
// at least the format's default.
struct Placement {
    std::uint64_t end = 0;
    std::uint32_t alignment = 1;
    std::uint64_t next(std::uint32_t size) const { return (end + size - 1) / size * size; }
    void place(std::uint64_t offset, std::uint32_t size) {
        end = std::max(end, offset + size);
        alignment = std::max(alignment, size);
    }
    std::uint64_t dataSize() const { return std::max<std::uint64_t>(kDataSize, next(alignment)); }
};

}  // namespace interfaces::format
