// Texts a plug-in hands over, made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace simhost {

// Whether the bytes are UTF-8 as the standard defines it (no overlong forms,
// no surrogates, nothing past U+10FFFF).
bool validUtf8(std::string_view text);

// The text with every byte a terminal could act on written as `\xNN` (two
// lower-case hex digits): C0 controls (newline and tab included), DEL, the
// bytes of C1 controls (U+0080 to U+009F) and every byte that is not part of
// valid UTF-8. A backslash is written `\\`, so the form reads back
// unambiguously; all else, printable UTF-8 included, stays as it is.
std::string shown(std::string_view text);

}  // namespace simhost
