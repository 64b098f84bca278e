// Escaping plug-in texts for a terminal.
#include "text.h"

namespace simhost {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t sequence(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4                                    ? 4
                                                                                           : 0;
    if (!length || at + length > s.size()) return 0;
    // The second byte's range depends on the lead, which rules out overlong
    // forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

bool validUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = sequence(text, at);
        if (!n) return false;
        at += n;
    }
    return true;
}

std::string shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t n = sequence(text, at);
        // U+0080..U+009F are C2 80..C2 9F: controls a terminal acts on.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (n == 1 && c >= 0x20 && c != 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
        } else if (n > 1 && !c1) {
            out.append(text, at, n);
        } else {
            for (std::size_t i = 0; i < (n ? n : 1); ++i) escape(static_cast<unsigned char>(text[at + i]));
        }
        at += n ? n : 1;
    }
    return out;
}

}  // namespace simhost
