// The interface file's shared rules (interface_format.h).
#include "interface_format.h"

#include "declaration.h"

namespace interfaces::format {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> fileNameProblem(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name.size() > 251) return "Windows takes file names of at most 255 characters, \".dll\" included";
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return "Windows allows no " + std::string(1, ch) + " in a file name";
    }
    if (name.back() == ' ' || name.back() == '.') return "Windows drops a blank or dot at the end of a file name";
    // The devices, with any extension: "NUL.dll" is not a file.
    std::string device = simhost::lowered(name.substr(0, name.find('.')));
    while (!device.empty() && device.back() == ' ') device.pop_back();
    for (const char* reserved : {"con", "prn", "aux", "nul"})
        if (device == reserved) return "Windows reserves the name " + std::string(name.substr(0, device.size()));
    if (device.size() == 4 && (device.starts_with("com") || device.starts_with("lpt")) && device[3] >= '1' &&
        device[3] <= '9')
        return "Windows reserves the name " + std::string(name.substr(0, 4));
    return std::nullopt;
}

std::vector<std::string_view> pieces(std::string_view line) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == '|' && !quoted)) {
            out.push_back(trimmed(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

bool fitsOnALine(std::string_view text) {
    if (text.empty() || trimmed(text) != text || text.find_first_of("\r\n") != std::string_view::npos) return false;
    return pieces(text).size() == 1;
}

}  // namespace interfaces::format
