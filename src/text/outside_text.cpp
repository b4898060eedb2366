/*
 * Turns bytes from outside sources into UTF-8 text for display. A strict UTF-8 check accepts only
 * shortest-form sequences up to U+10FFFF with no surrogates; text that fails it is read byte by
 * byte as Windows-1252. DecodeOutsideText makes that choice once for the whole string, while
 * DisplayForm decides per sequence and writes bytes with no Windows-1252 meaning as \xHH. OneLine
 * builds on DisplayForm to collapse blanks and control characters, and CutChars shortens UTF-8 by
 * code points.
 */
#include "text/outside_text.h"

#include <cstdint>

namespace tl::text {

namespace {

// Code points of 0x80..0x9F in Windows-1252; 0 marks an undefined byte.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr uint32_t kReplacement = 0xFFFD;

// Writes only one- to three-byte forms, which covers every value passed here: Windows1252 results
// and U+FFFD are all below 0x10000. Example: 0xE9 gives C3 A9.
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

// The code point of one Windows-1252 byte; 0 for an undefined one.
uint32_t Windows1252(unsigned char c) {
    if (c < 0x80 || c >= 0xA0) return c;  // ASCII and the Latin-1 range map to themselves
    return kHighControls[c - 0x80];
}

// Length of the well-formed UTF-8 sequence at p, 0 when there is none.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    std::size_t length;
    uint32_t cp;
    // C0 and C1 leads are excluded because any two-byte form they start is overlong.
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
        return 0;  // stray continuation byte, C0/C1 overlong lead, F5..FF
    }
    // A sequence cut off by the end of the buffer counts as invalid.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Examples: E0 80 80 decodes to 0 with length 3 and is rejected as overlong; ED A0 80 gives
    // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, above the Unicode range.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;  // overlong
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// The code point of the valid sequence at p (length from SequenceLength).
uint32_t CodePoint(const unsigned char* p, std::size_t length) {
    // Rebuilds the value with the same masks SequenceLength uses, and relies on a length that
    // SequenceLength accepted.
    if (length == 1) return p[0];
    uint32_t cp = p[0] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

// C0 controls, DEL and the C1 range all count as control characters.
bool IsControl(uint32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

}  // namespace

std::size_t SequenceLength(std::string_view bytes) {
    // Empty input holds no sequence, so the result is 0.
    if (bytes.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return SequenceLength(p, p + bytes.size());
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    // Empty input is valid; one bad sequence anywhere makes the whole string invalid.
    while (p < end) {
        const std::size_t n = SequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::optional<std::string> Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char ch : bytes) {
        const uint32_t cp = Windows1252(static_cast<unsigned char>(ch));
        // Fails on the first byte with no Windows-1252 meaning; a NUL byte is kept, since its code
        // point 0 is genuine.
        if (cp == 0 && ch != '\0') return std::nullopt;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string DecodeOutsideText(std::string_view bytes) {
    // The choice is all or nothing: one invalid byte sends the whole string through Windows-1252,
    // so valid multibyte sequences elsewhere in it are read byte by byte. Example: "caf\xE9"
    // becomes café.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char ch : bytes) {
        const uint32_t cp = Windows1252(static_cast<unsigned char>(ch));
        // Undefined bytes become U+FFFD instead of failing the call.
        AppendUtf8(out, cp == 0 && ch != '\0' ? kReplacement : cp);
    }
    return out;
}

std::string DisplayForm(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    std::string out;
    out.reserve(bytes.size());
    while (p < end) {
        if (const std::size_t n = SequenceLength(p, end); n > 0) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        // A byte outside any valid sequence is shown as its Windows-1252 character, or as a
        // backslash, an x and two uppercase hex digits when it has none.
        if (const uint32_t cp = Windows1252(*p); cp != 0) {
            AppendUtf8(out, cp);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[*p >> 4];
            out += kHex[*p & 0xF];
        }
        ++p;
    }
    return out;
}

std::string OneLine(std::string_view bytes, std::size_t maxChars) {
    const std::string readable = DisplayForm(bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(readable.data());
    const auto* end = p + readable.size();
    std::string out;
    out.reserve(readable.size());
    std::size_t chars = 0;
    bool blankPending = false;
    // maxChars counts code points of the result, the inserted single spaces included.
    while (p < end && chars < maxChars) {
        const std::size_t n = SequenceLength(p, end);  // never 0: DisplayForm gave valid UTF-8
        const uint32_t cp = CodePoint(p, n);
        if (cp == ' ' || IsControl(cp)) {
            // Runs of spaces and controls collapse to one pending blank, emitted only before the
            // next visible character, so leading and trailing blanks vanish. Example: "  a\t\tb  "
            // gives "a b"; with maxChars 2 it gives "a ", as the blank fills the limit.
            blankPending = !out.empty();
        } else {
            if (blankPending) {
                out += ' ';
                ++chars;
                blankPending = false;
                if (chars == maxChars) break;
            }
            out.append(reinterpret_cast<const char*>(p), n);
            ++chars;
        }
        p += n;
    }
    return out;
}

std::string CutChars(std::string_view utf8, std::size_t maxChars) {
    // Every code point takes at least one byte, so a string with no more bytes than maxChars fits
    // as it is.
    if (maxChars == kNoLimit || utf8.size() <= maxChars) return std::string(utf8);
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* p = begin;
    const auto* end = p + utf8.size();
    for (std::size_t chars = 0; p < end && chars < maxChars; ++chars) {
        const std::size_t n = SequenceLength(p, end);
        // A byte that starts no valid sequence counts as one character, so the loop always moves
        // on. Example: "héllo" with maxChars 2 gives "hé", three bytes.
        p += n == 0 ? 1 : n;
    }
    return std::string(utf8.substr(0, static_cast<std::size_t>(p - begin)));
}

}  // namespace tl::text
