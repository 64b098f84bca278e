// An interface file at a user's path, read as the placeholder generator and
// the inspector's --diff both read it; each says what went wrong its own way.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "interface.h"
#include "paths.h"

namespace interfaces {

struct File {
    // A folder opens as a stream on Linux and reads as an empty file.
    enum class Problem { None, Folder, Unreadable } problem = Problem::None;
    std::optional<Interface> interface;  // when it was read and holds no error
    std::vector<Error> errors, warnings;
};

// `known` and `warn` as read() takes them.
// A file's bytes whole; false if it cannot be read.
inline bool readBytes(const std::filesystem::path& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    out = bytes.str();
    return static_cast<bool>(file);
}

inline File readFile(const std::string& path, const std::vector<std::string>& known = {}, bool warn = true) {
    File f;
    std::error_code code;
    if (std::filesystem::is_directory(simhost::pathOf(path), code)) {
        f.problem = File::Problem::Folder;
        return f;
    }
    std::string text;
    if (!readBytes(simhost::pathOf(path), text)) {
        f.problem = File::Problem::Unreadable;
        return f;
    }
    f.interface = read(text, f.errors, warn ? &f.warnings : nullptr, known);
    return f;
}

}  // namespace interfaces
