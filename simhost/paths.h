// Paths are UTF-8 inside the host and the tools, whatever the system: a
// path from the command line, in a message or in JSON is those bytes. On
// Windows they go to the system as UTF-16, through the wide API, so that
// no name is turned into the ANSI code page's question marks.
#pragma once

#include <filesystem>
#include <string>

namespace simhost {

inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#if defined(_WIN32)
std::wstring wide(const std::string& utf8);
std::string utf8Of(const wchar_t* text, std::size_t length);
#endif

}  // namespace simhost
