/*
 * Checks and decodes UTF-8 and turns web bodies into UTF-8 text. SequenceLength is the one
 * well-formedness check: IsValidUtf8, Utf8Lossy, NextCodePoint and DecodeWebText step through
 * bytes by the length it returns. DecodeWebText keeps a body as UTF-8 when it is valid or only cut
 * at the end. Otherwise it hands the whole body to Windows1252ToUtf8, which maps bytes through
 * kCp1252High and AppendUtf8.
 */
#include "net/web_text.h"

namespace tl {

namespace {

// Length of the well-formed sequence starting at `pos`, 0 when invalid.
// `cut` is set when the bytes are a valid but unfinished prefix ending at
// the end of the text.
size_t SequenceLength(std::string_view s, size_t pos, bool* cut) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(pos);
    // Precondition: pos < s.size(), because the lead byte is read without a check.
    if (c < 0x80) return 1;
    size_t need;
    // These bounds limit the second byte only. E0 and F0 raise the floor to exclude overlong
    // forms, ED lowers the ceiling to exclude surrogates, and F4 lowers it to stay at or below
    // U+10FFFF. For example, ED A0 80 returns 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Bytes 80..C1 (continuation bytes and overlong two-byte leads) and F5..FF never start a
        // sequence.
        return 0;
    }
    for (size_t k = 1; k < need; ++k) {
        // cut is set only when every byte before the end was in range, so a bad byte earlier
        // reports a plain invalid sequence.
        if (pos + k >= s.size()) {
            if (cut) *cut = true;
            return 0;
        }
        const unsigned char t = b(pos + k);
        const unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
        if (t < tlo || t > thi) return 0;
    }
    return need;
}

// Indexed by byte minus 0x80 for bytes 0x80..0x9F, with U+FFFD where the code page defines
// nothing.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    // Worked case: U+00E9 takes the two-byte branch, giving 0xC0|3 = C3 and 0x80|0x29 = A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Precondition: pos < text.size(). An invalid byte advances pos by one only, so the next call
// resynchronises on the following byte.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const size_t n = SequenceLength(text, pos, nullptr);
    const auto b = [&](size_t i) { return char32_t(static_cast<unsigned char>(text[pos + i])); };
    char32_t cp;
    switch (n) {
    case 1: cp = b(0); break;
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    case 4: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    default: ++pos; return 0xFFFD;
    }
    pos += n;
    return cp;
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = SequenceLength(bytes, i, nullptr);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Utf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = SequenceLength(bytes, i, nullptr);
        // For example, with F0 80 80 the second byte is below F0's floor 0x90, so one U+FFFD is
        // emitted and both 80 bytes are skipped by the loop below.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // One replacement for a run of continuation bytes.
            while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c < 0x80) out += char(c);
        else if (c < 0xA0) AppendUtf8(out, kCp1252High[c - 0x80]);
        else AppendUtf8(out, c);
    }
    return out;
}

// Any invalid sequence other than a cut tail sends the whole body through Windows-1252, earlier
// valid sequences included. So "C3 A9 E2 82" at the end keeps "é" and then U+FFFD, while "C3 A9
// FF" becomes three Windows-1252 characters.
std::string DecodeWebText(std::string_view bytes) {
    bool sawMultiByte = false;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool cut = false;
        const size_t n = SequenceLength(bytes, i, &cut);
        if (n == 0) {
            // A cut tail only counts as UTF-8 when the text showed UTF-8
            // before it; "Caf\xE9" at the end is Windows-1252.
            if (cut && sawMultiByte) return std::string(bytes.substr(0, i)) + "\xEF\xBF\xBD";
            return Windows1252ToUtf8(bytes);
        }
        sawMultiByte = true;
        i += n;
    }
    // Reached only when every sequence was well-formed.
    return std::string(bytes);
}

}  // namespace tl
