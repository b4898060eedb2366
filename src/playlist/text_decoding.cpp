/*
 * Checks playlist bytes against strict UTF-8 and converts Windows-1252 bytes into UTF-8 as the
 * fallback. DecodePlaylistLine tries the UTF-8 check first and converts only when it fails; a byte
 * that Windows-1252 leaves undefined makes the whole line undecodable.
 */
#include "playlist/text_decoding.h"

#include <cstdint>

namespace tl::playlist_detail {

namespace {

// Code points of 0x80..0x9F in Windows-1252; 0 marks an undefined byte.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Covers one to three bytes only, which is enough here because every input is at most 0xFFFF: a
// table value or a byte from 0xA0 to 0xFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        uint32_t cp;
        // Lead bytes C0 and C1 fall to the else branch because they could only encode values below
        // 0x80.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;  // stray continuation byte, C0/C1 overlong lead, F5..FF
        }
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms are rejected too: E0 80 80 builds the value 0, which is below 0x800 and
        // so fails.
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return false;  // overlong
        // Surrogates and values above 0x10FFFF, for example F4 90 80 80, are not characters.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

std::optional<std::string> Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Reserves for the usual case of mostly ASCII; each high byte grows to two or three bytes in
    // UTF-8.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            const char16_t cp = kHighControls[c - 0x80];
            // One undefined byte rejects the whole line instead of guessing at a character.
            if (cp == 0) return std::nullopt;
            AppendUtf8(out, cp);
        } else {
            AppendUtf8(out, c);  // Latin-1 range maps to itself
        }
    }
    return out;
}

std::optional<std::string> DecodePlaylistLine(std::string_view bytes) {
    // Valid UTF-8 is returned byte for byte, so pure ASCII never reaches the fallback.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

}  // namespace tl::playlist_detail
